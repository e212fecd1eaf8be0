#pragma once

// The number and text conversions the door's files and texts rely on: number
// values of texts, decimal and hexadecimal texts, rounding half to even.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The longest text the door builds or takes in.
inline constexpr std::size_t kMaxTextLength = 32767;

// Number value of a text as BASIC reads it: blanks, tabs, CR and LF are skipped
// wherever they stand; an optional sign, digits, a decimal point and an exponent
// (E or D) are read up to the first other character; "&H" reads hexadecimal
// digits and "&O" or "&" octal ones as a 16-bit word (so &HFFFF is -1). A text
// without a number gives 0. A value beyond that word, or beyond double, is a
// run-time failure (overflow) rather than a wrapped or infinite value.
double Val(std::string_view text);

// Number value of a text that holds a decimal number, as the data files do:
// read as Val reads it, except that "&" starts no hexadecimal or octal form,
// so "&H14" has no number and gives 0.
double DecimalVal(std::string_view text);

// Decimal text of a number: a blank in front when it is not negative, "-" when it is.
std::string Str(std::int32_t n);

// Upper-case hexadecimal text of the 16-bit value of n taken as unsigned,
// without leading zeros (-1 gives "FFFF").
std::string Hex(std::int32_t n);

// Nearest integer, halves to the even one.
double RoundHalfEven(double x);

// Conversions to 16-bit and 32-bit integers with rounding half to even; a value
// outside the range is a run-time failure.
std::int16_t ToInt16(double x);
std::int32_t ToInt32(double x);

}  // namespace platform
