#pragma once

// PollKey: a look at both keyboards for a door that must not wait.

#include <string>

#include "format1/door.h"

namespace door {

// Looks once at both keyboards and returns at once: a byte from the caller
// when one is waiting (the local key of this call is then dropped),
// otherwise the local key (NUL and the key code for an extended key), or
// empty. No echo, no abort key, no watchdogs.
std::string PollKey(Door& door);

}  // namespace door
