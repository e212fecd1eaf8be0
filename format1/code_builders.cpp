// ColorCode and LocateCode over what the door state remembers of the colour
// pair and the position they built last.

#include "format1/code_builders.h"

#include "platform/base/failure.h"
#include "platform/base/hex_digits.h"

namespace door {
namespace {

inline constexpr std::int16_t kMaxFg = 31;
inline constexpr std::int16_t kMaxSteadyFg = 15;
inline constexpr std::int16_t kMaxBg = 7;
inline constexpr std::int16_t kBlink = 16;
// A blinking foreground is written as the background digit plus 8.
inline constexpr std::int16_t kBlinkBgDigit = 8;
inline constexpr std::int16_t kMaxCharCode = 255;
inline constexpr char kLocateLetter = 'L';

// One upper-case hexadecimal digit of n (0-15).
char HexDigit(std::int16_t n) { return platform::kUpperHexDigits[static_cast<std::size_t>(n)]; }

// A locate coordinate is 0 (take the remembered one) or a character code.
bool LocateArgumentFits(std::int16_t value) { return value >= 0 && value <= kMaxCharCode; }

}  // namespace

// Builds the shortest colour code for the change from the remembered pair.
std::string ColorCode(Door& door, std::int16_t fg, std::int16_t bg) {
  if (fg < 0 || fg > kMaxFg || bg < 0 || bg > kMaxBg) return {};
  if (fg == door.LastFg && bg == door.LastBg) return {};
  std::string code;
  if (bg == door.LastBg && fg <= kMaxSteadyFg) {
    code = {kTilde, HexDigit(fg)};
  } else if (fg <= kMaxSteadyFg) {
    code = {kGrave, HexDigit(bg), HexDigit(fg)};
  } else {
    code = {kGrave, HexDigit(static_cast<std::int16_t>(bg + kBlinkBgDigit)),
            HexDigit(static_cast<std::int16_t>(fg - kBlink))};
  }
  // The numbers asked for are remembered, not the digits written.
  door.LastFg = fg;
  door.LastBg = bg;
  return code;
}

// Builds the locate code, filling 0 coordinates from the remembered position.
std::string LocateCode(Door& door, std::int16_t& col, std::int16_t& row) {
  // Checked before anything changes, so a refused call leaves the
  // remembered position and the caller's variables as they were.
  if (!LocateArgumentFits(col) || !LocateArgumentFits(row)) {
    platform::Fail("LocateCode: coordinate outside 0-255");
  }
  if (col == 0) {
    col = door.LastCol;
  } else {
    door.LastCol = col;
  }
  if (row == 0) {
    row = door.LastRow;
  } else {
    door.LastRow = row;
  }
  // The row comes first in the code although the column is the first argument.
  return {kTilde, kLocateLetter, static_cast<char>(static_cast<unsigned char>(row)),
          static_cast<char>(static_cast<unsigned char>(col))};
}

}  // namespace door
