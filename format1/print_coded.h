#pragma once

// The door's output: coded text on both screens, the key wait that echoes
// through it, and the ANSI texts a door sends the caller itself.

#include <cstdint>
#include <string>
#include <string_view>

#include "format1/door.h"

namespace door {

// Shows coded text on both screens: ANSI (or plain) text to the caller and
// console operations locally. `count` > 0 appends that many newline codes,
// < 0 puts -count + 1 in front. Returns the selection key code of the last
// "~G" in the text when it is non-zero, otherwise `count` unchanged.
std::int16_t PrintCoded(Door& door, std::string_view text, std::int16_t count);

// Waits for one key from either keyboard while running the watchdogs; echoes
// it through PrintCoded when `echo` is non-zero. Empty when the wait ended
// because AbortWord is non-zero.
std::string WaitKey(Door& door, std::int16_t echo);

// The ANSI colour sequence for a colour pair (empty in plain or raw mode).
std::string AnsiColor(const Door& door, std::int16_t fg, std::int16_t bg);

// The text that clears the caller's screen; clears the local screen itself.
std::string ClearText(Door& door);

// The text that puts the caller's terminal back to its default attributes,
// for a door that hands the caller back to the board (empty in plain or raw
// mode, or while nothing translated reaches the caller).
std::string ResetText(const Door& door);

}  // namespace door
