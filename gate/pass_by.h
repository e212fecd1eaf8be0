#pragma once

// The pass-by of a caller whose level is not flagged.

#include "format1/door.h"
#include "gate/outcome.h"

namespace gate {

// Tells a caller whose level is not flagged so, and ends the program with
// the caller still connected.
[[noreturn]] void PassBy(door::Door& door, CallRecord& record);

}  // namespace gate
