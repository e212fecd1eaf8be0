#pragma once

// Coded-text codes a door builds for itself: the shortest colour code and the
// locate code, from the pair and position it built last.

#include <cstdint>
#include <string>

#include "format1/door.h"

namespace door {

// The shortest coded-text colour code that takes the screen from the last
// pair built here to (fg, bg): "~" and one digit when only a steady
// foreground changes, otherwise "`", the background (plus 8 when the
// foreground blinks) and the foreground. Empty when nothing changes or the
// pair is out of range (fg 0-31, bg 0-7); the pair is remembered.
std::string ColorCode(Door& door, std::int16_t fg, std::int16_t bg);

// The coded-text locate code "~L", row, column for a cursor position. A
// coordinate that is 0 is taken from the last position built here and
// written back into the caller's variable; a given one is remembered. Each
// coordinate must be 0 or 1-255 (the codes a character can carry); anything
// else is a run-time failure.
std::string LocateCode(Door& door, std::int16_t& col, std::int16_t& row);

}  // namespace door
