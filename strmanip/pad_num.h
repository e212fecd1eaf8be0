#pragma once

// Numbers as texts of a fixed width, for columns on the screen, and the bare
// decimal text of a 32-bit number.

#include <cstdint>
#include <string>

namespace door {

// Justification of PadNum and PadLongNum.
inline constexpr std::int16_t kJustifyLeft = 0;
inline constexpr std::int16_t kJustifyRight = 1;

// The decimal text of n (a blank or "-" in front) in exactly `width`
// characters: left-justified (0) padded with blanks and cut from the right,
// right-justified (1) padded in front and cut from the left; empty for any
// other `justify`. A negative width is a run-time failure.
std::string PadNum(std::int16_t n, std::int16_t width, std::int16_t justify);

// PadNum for a 32-bit number.
std::string PadLongNum(std::int32_t n, std::int16_t width, std::int16_t justify);

// Decimal text of the 32-bit n: "-" in front when negative, nothing otherwise.
std::string LongNumText(std::int32_t n);

}  // namespace door
