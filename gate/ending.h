#pragma once

// The ways a run of the gate ends: the normal end, the colour reset that
// hands the caller back, and the quiet error ending.

#include <cstdint>
#include <string_view>

#include "format1/door.h"

namespace gate {

// Shows one line of coded text on both screens and ends it.
void PrintLine(door::Door& door, std::string_view text);

// The end of every normal outcome: mirrors the local console one last time,
// closes all files and ends the program with `exit_code` (it throws
// platform::ProgramEnded, which RunGate turns into its result).
[[noreturn]] void EndRun(door::Door& door, int exit_code);

// Sends the attribute reset as the last thing the caller gets before the door
// hands the caller back to the board, so the board's next screen comes out in
// its own colours, not in the gate's last one.
void ResetCallerColors(door::Door& door);

// The quiet error ending: closes all files and the line and shows nothing.
// Nothing is sent either, except the attribute reset once the caller has been
// sent something (`output_begun`). It never throws, so a second failure
// cannot escape it.
void ErrorEnding(door::Door& door, bool output_begun) noexcept;

}  // namespace gate
