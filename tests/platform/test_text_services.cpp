// The text services behind the layer's numbers: reading numbers from text,
// the decimal and hexadecimal texts, rounding half to even, and the range
// checks that make a value too large a run-time failure.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/base/failure.h"
#include "platform/files/text_services.h"

namespace {

using platform::RunTimeFailure;

// Tables of inputs and expected results run through the number conversions, where a value too
// large must throw RunTimeFailure, not be clamped. Hex is the exception: it drops high bits
// without failing. One row type serves both text readers, whose tables differ over the ampersand.
struct ValCase {
  const char* text;
  double value;
};

// Blanks, tabs and line ends are skipped even between digits, and reading stops at the first
// character that cannot continue the number. Hexadecimal and octal values are signed 16-bit words:
// &HFFFF is 65535 - 65536 = -1. A bare ampersand means octal, so &18 stops before the 8.
TEST(Val, ReadsNumbersAsBasicDoes) {
  const ValCase cases[] = {
      {"2400", 2400},
      {"2 400", 2400},
      {"1 2.5", 12.5},
      {" -1.5E2", -150},
      {"1.5e+2", 150},
      {"25D-1", 2.5},
      {"1 E 2", 100},
      {"\t1\r\n2\n", 12},
      {"+7", 7},
      {"-.5", -0.5},
      {"3.", 3},
      {"12abc", 12},
      {"1E", 1},
      {"1E+", 1},
      {"1.2.3", 1.2},
      {"--5", 0},
      {"abc", 0},
      {"", 0},
      {"-", 0},
      {".", 0},
      {"&H1f", 31},
      {"&hF", 15},
      {"&H 1 F", 31},
      {"&HFFFF", -1},
      {"&H8000", -32768},
      {"&H7FFF", 32767},
      {"&H0000000A", 10},
      {"&H", 0},
      {"&Hxyz", 0},
      {"&O17", 15},
      {"&17", 15},
      {"&O177777", -1},
      {"&18", 1},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(platform::Val(c.text), c.value) << '"' << c.text << '"';
  }
}

// The numbers of the data files are decimal: the same reading as Val's, but
// an ampersand starts no hexadecimal or octal form.
TEST(DecimalVal, ReadsOnlyDecimalNumbers) {
  const ValCase cases[] = {
      {"2400", 2400}, {" 2 0 ", 20},   {"20.5", 20.5}, {"-1.5E2", -150}, {"12abc", 12},
      {"&H14", 0},    {"&h14", 0},     {"&O24", 0},    {"&24", 0},       {"&HFFFF", 0},
      {"&H10000", 0}, {"1&H14", 1},    {"", 0},        {"x", 0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(platform::DecimalVal(c.text), c.value) << '"' << c.text << '"';
  }
  EXPECT_THROW(platform::DecimalVal(std::string(400, '9')), RunTimeFailure);
}

// EXPECT_DOUBLE_EQ takes -0.0 and 0.0 as equal, so only the sign bit shows a minus applied to
// zero.
TEST(Val, NoNumberIsPositiveZero) {
  EXPECT_FALSE(std::signbit(platform::Val("-")));
  EXPECT_FALSE(std::signbit(platform::Val("-0")));
}

// A value too small for a double becomes 0 instead of failing. The 20-digit exponent does not fit
// a 64-bit integer, yet must still count as hugely negative.
TEST(Val, LongDigitRunsStayDefined) {
  EXPECT_DOUBLE_EQ(platform::Val(std::string(300, '9')), 1e300);
  EXPECT_DOUBLE_EQ(platform::Val("0." + std::string(5000, '0') + "1"), 0);
  EXPECT_DOUBLE_EQ(platform::Val("1E-99999999999999999999"), 0);
}

TEST(Val, OverflowFails) {
  EXPECT_THROW(platform::Val(std::string(400, '9')), RunTimeFailure);
  EXPECT_THROW(platform::Val("1E99999999999999999999"), RunTimeFailure);
  // 65536 is the first value past a 16-bit word; &O200000 is the same number.
  EXPECT_THROW(platform::Val("&H10000"), RunTimeFailure);
  EXPECT_THROW(platform::Val("&O200000"), RunTimeFailure);
  EXPECT_THROW(platform::Val("&H" + std::string(100, 'F')), RunTimeFailure);
}

TEST(Str, LeadsWithBlankUnlessNegative) {
  EXPECT_EQ(platform::Str(0), " 0");
  EXPECT_EQ(platform::Str(42), " 42");
  EXPECT_EQ(platform::Str(-42), "-42");
  EXPECT_EQ(platform::Str(std::numeric_limits<std::int32_t>::min()), "-2147483648");
  EXPECT_EQ(platform::Str(std::numeric_limits<std::int32_t>::max()), " 2147483647");
}

// Only the low 16 bits count, so 65536, which is 0x10000, gives 0.
TEST(Hex, UpperCaseOfTheUnsignedWord) {
  const std::pair<std::int32_t, const char*> cases[] = {
      {0, "0"},        {15, "F"},          {255, "FF"},    {4096, "1000"},
      {-1, "FFFF"},    {-32768, "8000"},   {65535, "FFFF"}, {65536, "0"},
      {0x12345, "2345"}, {std::numeric_limits<std::int32_t>::min(), "0"},
  };
  for (const auto& [n, text] : cases) EXPECT_EQ(platform::Hex(n), text) << n;
}

// 0.49999999999999994 is the largest double below one half; adding 0.5 and taking the floor would
// give 1, because the sum itself rounds up to 1.
TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour) {
  const std::pair<double, double> cases[] = {
      {0.5, 0},   {1.5, 2},   {2.5, 2},   {3.5, 4},   {-0.5, 0}, {-1.5, -2},
      {-2.5, -2}, {2.4, 2},   {2.6, 3},   {-2.6, -3}, {7, 7},    {1e300, 1e300},
      {0.49999999999999994, 0}, {4503599627370495.5, 4503599627370496}, {-4503599627370494.5, -4503599627370494},
  };
  for (const auto& [x, rounded] : cases) EXPECT_EQ(platform::RoundHalfEven(x), rounded) << x;
}

// Rounding comes first, so the even neighbour decides at the edges: -32768.5 becomes -32768 and
// passes, while 32767.5 becomes 32768 and fails.
TEST(ToInt16, RoundsThenChecksTheRange) {
  EXPECT_EQ(platform::ToInt16(32766.5), 32766);
  EXPECT_EQ(platform::ToInt16(32767.4), 32767);
  EXPECT_EQ(platform::ToInt16(-32768.5), -32768);
  EXPECT_EQ(platform::ToInt16(2.5), 2);
  // NaN compares false with both bounds, so asking only whether a value is too small or too large
  // would let it through.
  const double failing[] = {32767.5, 32768, -32768.6, -32769, 1e300,
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN()};
  for (double x : failing) EXPECT_THROW(platform::ToInt16(x), RunTimeFailure) << x;
}

TEST(ToInt32, RoundsThenChecksTheRange) {
  EXPECT_EQ(platform::ToInt32(2147483646.5), 2147483646);
  EXPECT_EQ(platform::ToInt32(-2147483648.5), -2147483647 - 1);
  EXPECT_EQ(platform::ToInt32(2400.5), 2400);
  const double failing[] = {2147483647.5, -2147483649.0, 1e20,
                            std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN()};
  for (double x : failing) EXPECT_THROW(platform::ToInt32(x), RunTimeFailure) << x;
}

}  // namespace
