#pragma once

// Hexadecimal digits as the door writes and reads them.

#include <optional>
#include <string_view>

namespace platform {

// Hexadecimal digits as the door writes them: upper case.
inline constexpr std::string_view kUpperHexDigits = "0123456789ABCDEF";

// The value of one hexadecimal digit, either case; nullopt for anything else.
inline std::optional<int> HexDigitValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return std::nullopt;
}

// The value of a character read as a hexadecimal digit, as the number value
// of "&H" followed by it: 0 for a character that is no hex digit.
inline int HexDigitOrZero(char ch) { return HexDigitValue(ch).value_or(0); }

}  // namespace platform
