// The text services of the old BASIC: number values of texts, decimal and
// hexadecimal texts of numbers, rounding.

#include "platform/files/text_services.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/base/failure.h"
#include "platform/base/hex_digits.h"
#include "platform/base/wipe.h"

namespace platform {
namespace {

constexpr char kBlank = ' ';
constexpr char kTab = '\t';
constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr unsigned kWordBits = 16;
constexpr unsigned long kWordLimit = 1ul << kWordBits;

// Blanks, tabs and line ends are passed over wherever they stand in a number.
bool IsSkipped(char c) {
  return c == kBlank || c == kTab || c == kCarriageReturn || c == kLineFeed;
}

// A decimal digit, whatever the locale says.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The text with every skipped character taken out, so the readers below see
// "2 400" as "2400".
std::string Squeezed(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (!IsSkipped(c)) out.push_back(c);
  }
  return out;
}

// Value of one digit in `radix` (8 or 16), or -1 when `c` is no such digit.
int DigitValue(char c, int radix) {
  int value = HexDigitValue(c).value_or(-1);
  return value < radix ? value : -1;
}

// "&H1F", "&O17" or "&17" after the ampersand: the digits read as a 16-bit
// word taken as signed. A value that needs more than 16 bits is an overflow,
// as a plainly wrong wrapped value would be worse than the error ending.
double RadixValue(std::string_view digits) {
  int radix = 8;
  if (!digits.empty() && (digits.front() == 'H' || digits.front() == 'h')) {
    radix = 16;
    digits.remove_prefix(1);
  } else if (!digits.empty() && (digits.front() == 'O' || digits.front() == 'o')) {
    digits.remove_prefix(1);
  }
  unsigned long value = 0;
  for (char c : digits) {
    int digit = DigitValue(c, radix);
    if (digit < 0) break;
    value = value * static_cast<unsigned long>(radix) + static_cast<unsigned long>(digit);
    if (value >= kWordLimit) Fail("is beyond 16 bits as an &H or &O number");
  }
  return value >= kWordLimit / 2 ? static_cast<double>(value) - kWordLimit
                                 : static_cast<double>(value);
}

// The longest decimal number at the start of `text` (already squeezed), copied
// into the form strtod reads, with D taken as E. The text may be a password
// (a level item that a misplaced line end filled with it): the copy has room
// for all of it from the start, so it never grows and leaves a block behind,
// an exponent without digits is cut off again inside it, where the caller's
// wipe reaches it, and every way out returns this one string, so no copy is
// made of it on the way.
std::string DecimalPrefix(std::string_view text) {
  std::string number;
  number.reserve(text.size());
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) number.push_back(text[i++]);
  bool any_digit = false;
  while (i < text.size() && IsDigit(text[i])) {
    number.push_back(text[i++]);
    any_digit = true;
  }
  if (i < text.size() && text[i] == '.') {
    number.push_back(text[i++]);
    while (i < text.size() && IsDigit(text[i])) {
      number.push_back(text[i++]);
      any_digit = true;
    }
  }
  if (!any_digit) {
    number.clear();
    return number;
  }
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    std::size_t mantissa = number.size();
    number.push_back('e');
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) number.push_back(text[j++]);
    bool exponent_digit = false;
    while (j < text.size() && IsDigit(text[j])) {
      number.push_back(text[j++]);
      exponent_digit = true;
    }
    if (!exponent_digit) number.resize(mantissa);
  }
  return number;
}

// The decimal number at the start of `squeezed`, or 0 when there is none.
double DecimalValue(std::string_view squeezed) {
  std::string number = DecimalPrefix(squeezed);
  WipeOnExit wipe(number);
  if (number.empty()) return 0;
  errno = 0;
  double value = std::strtod(number.c_str(), nullptr);
  // strtod gives HUGE_VAL for a value beyond double; tiny values become 0 or
  // a subnormal, which is a fine answer.
  if (!std::isfinite(value)) Fail("is too large for a number");
  return value == 0 ? 0.0 : value;
}

}  // namespace

double Val(std::string_view text) {
  std::string squeezed = Squeezed(text);
  if (!squeezed.empty() && squeezed.front() == '&') {
    return RadixValue(std::string_view(squeezed).substr(1));
  }
  return DecimalValue(squeezed);
}

// An ampersand is no digit, so the decimal reading finds no number in it.
// The data files' numbers are read here, and a misplaced line end can put
// SECURE.DAT's password where its level belongs, so the copies are wiped.
double DecimalVal(std::string_view text) {
  std::string squeezed = Squeezed(text);
  WipeOnExit wipe(squeezed);
  return DecimalValue(squeezed);
}

std::string Str(std::int32_t n) {
  std::string digits = std::to_string(n);
  return n < 0 ? digits : std::string(1, kBlank) + digits;
}

std::string Hex(std::int32_t n) {
  auto word = static_cast<std::uint16_t>(static_cast<std::uint32_t>(n));
  std::string out;
  do {
    out.insert(out.begin(), kUpperHexDigits[word % 16]);
    word = static_cast<std::uint16_t>(word / 16);
  } while (word != 0);
  return out;
}

double RoundHalfEven(double x) {
  if (!std::isfinite(x)) return x;
  double below = std::floor(x);
  double fraction = x - below;
  if (fraction < 0.5) return below;
  if (fraction > 0.5) return below + 1;
  // Even when half of it is whole (exact for every whole double); this needs
  // no fmod, which alone would make the programs load the maths library.
  return std::floor(below / 2) * 2 == below ? below : below + 1;
}

namespace {

// `x` rounded half to even as a `Whole`; outside its range (and NaN) it is a
// run-time failure that names the range.
template <typename Whole>
Whole RoundedInto(double x, const char* outside_range) {
  double rounded = RoundHalfEven(x);
  if (!(rounded >= std::numeric_limits<Whole>::min() &&
        rounded <= std::numeric_limits<Whole>::max())) {
    Fail(outside_range);
  }
  return static_cast<Whole>(rounded);
}

}  // namespace

std::int16_t ToInt16(double x) { return RoundedInto<std::int16_t>(x, "is outside -32768..32767"); }

std::int32_t ToInt32(double x) {
  return RoundedInto<std::int32_t>(x, "is outside -2147483648..2147483647");
}

}  // namespace platform
