#pragma once

// A free file number, for a door that opens numbered files itself.

#include <cstdint>

#include "tools2/watched_state.h"

namespace door {

// A file number that is free for opening a file: the platform's first free
// number, or 1 should the platform report 0.
std::int16_t NextFileNumber(WatchedState& door);

}  // namespace door
