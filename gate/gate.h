#pragma once

#include "platform/services.h"

namespace gate {

// Runs the whole gate for one call over `services`; returns the exit code.
int RunGate(platform::Services& services);

}  // namespace gate
