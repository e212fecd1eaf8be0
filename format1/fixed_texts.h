#pragma once

// Fixed texts of coded output and the table of writing directions, shared by
// InitDoor (which stores the step texts), PrintCoded and ClearText.

#include <array>
#include <string_view>

#include "format1/door.h"

namespace door {

inline constexpr std::string_view kCsi = "\x1b[";
inline constexpr std::string_view kNewLineText = "\r\n";
inline constexpr std::string_view kEraseText = "\b \b";
inline constexpr std::string_view kLeftText = "\b";
inline constexpr std::string_view kAlarmText = "\a\a\a";
// Erasing the screen leaves the cursor where it was on xterm-class terminals
// (and the Linux console); the home that follows makes every terminal show
// the cleared screen from its top left, as the screens are drawn for.
inline constexpr std::string_view kAnsiClearText = "\x1b[2J\x1b[H";
inline constexpr std::string_view kPlainClearText = "\r\n\r\n\r\n";
// Every attribute back to the terminal's default.
inline constexpr std::string_view kAnsiResetText = "\x1b[0m";
inline constexpr std::string_view kPauseText = "Press any key to continue";
inline constexpr std::string_view kSelectionText = "Your Selection";

// The value of AnsiMode in which the caller gets ANSI escape sequences.
inline constexpr std::int16_t kAnsiOn = 1;

inline constexpr int kFirstDirection = 1;
inline constexpr int kLastDirection = 8;

// Bounds of the local cursor correction. They are fixed numbers of the PC
// screen, not ScreenRows: a step down needs r < 25, a step up r > 2, one
// column back c > 1 and two columns back c > 3.
inline constexpr int kStepDownBelowRow = 25;
inline constexpr int kStepUpAboveRow = 2;
inline constexpr int kBackOneAboveCol = 1;
inline constexpr int kBackTwoAboveCol = 3;

// One writing direction: the text the caller gets after each character (a
// back space and/or a cursor move of one row, ESC "[1A" up, ESC "[1B" down)
// and the same step made on the local cursor.
struct WritingDirection {
  std::string_view step_text;
  int col_step;  // 0, -1 or -2
  int row_step;  // -1, 0 or +1
};

// Index 1-8 as Direction counts; index 0 is not a direction.
inline constexpr std::array<WritingDirection, kLastDirection + 1> kWritingDirections = {{
    {"", 0, 0},
    {"", 0, 0},                // 1 left to right
    {"\b\x1b[1B", -1, +1},     // 2 downwards
    {"\b\b", -2, 0},           // 3 right to left
    {"\b\x1b[1A", -1, -1},     // 4 upwards
    {"\x1b[1B", 0, +1},        // 5 down and right
    {"\b\b\x1b[1B", -2, +1},   // 6 down and left
    {"\b\b\x1b[1A", -2, -1},   // 7 up and left
    {"\x1b[1A", 0, -1},        // 8 up and right
}};

// Stores the eight step texts into the door state.
inline void StoreStepTexts(Door& door) {
  for (int d = kFirstDirection; d <= kLastDirection; ++d) {
    door.StepText[static_cast<std::size_t>(d)] = kWritingDirections[static_cast<std::size_t>(d)].step_text;
  }
}

}  // namespace door
