// The string utilities: colour pairs packed into attributes and back, numbers
// padded to a width, counted text, and proper names.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/base/failure.h"
#include "strmanip/attributes.h"
#include "strmanip/counted_text.h"
#include "strmanip/pad_num.h"
#include "strmanip/proper_name.h"

namespace {

using namespace std::string_literals;

// Tables of expected results pin down how the string utilities treat ordinary values, edges and
// bytes outside ASCII. AttrCase is read in both directions: AttrByte turns the pair into the
// attribute, AttrColors turns the attribute back, and a further test chains the two. A negative
// width or an empty counted field must throw RunTimeFailure, while other odd arguments give a
// defined text or number.
struct AttrCase {
  std::int16_t fg;
  std::int16_t bg;
  std::int16_t attr;
};

// A foreground above 15 loses 16 and sets bit 7 by adding 128; the background adds 16 times its
// value. So 30 on 1 is 14 + 128 + 16 = 158. Nothing is clamped, so 16 on 0 and 0 on 8 both give
// 128.
TEST(AttrByte, PacksThePairAndLetsOutOfRangeValuesSpill) {
  const std::vector<AttrCase> cases = {
      {14, 1, 30},     {30, 1, 158},  {0, 0, 0},        {31, 7, 255},   {15, 7, 127},
      {16, 0, 128},    {0, 8, 128},   {-1, 0, -1},      {0, -1, -16},   {32, 0, 144},
      {0, 2048, -32768},              // 16 x 2048 wraps around 16 bits
      {32767, 0, -32657},             // 32767 - 16 + 128 wraps too
  };
  for (const auto& c : cases) {
    EXPECT_EQ(door::AttrByte(c.fg, c.bg), c.attr) << c.fg << ", " << c.bg;
  }
}

// 158 is 0x9E: the low four bits give 14, bit 7 adds 16 to make 30, and bits 4 to 6 give
// background 1. 256 has an empty low byte and reads as 0 on 0.
TEST(AttrColors, UnpacksTheLowByteOnly) {
  const std::vector<AttrCase> cases = {
      {30, 1, 158}, {31, 7, 255}, {0, 0, 256}, {14, 1, 30}, {0, 0, 0},
      {31, 7, -1},  {16, 0, 128}, {15, 0, 0x70F},
  };
  for (const auto& c : cases) {
    // No row expects -99, so an output left unwritten shows up.
    std::int16_t fg = -99;
    std::int16_t bg = -99;
    door::AttrColors(c.attr, fg, bg);
    EXPECT_EQ(fg, c.fg) << c.attr;
    EXPECT_EQ(bg, c.bg) << c.attr;
  }
}

// The 32 x 8 pairs fill all 256 values of the low byte, so no two pairs may share an attribute.
TEST(AttrColors, GivesBackEveryPairAttrByteWasGiven) {
  for (std::int16_t fg = 0; fg <= 31; ++fg) {
    for (std::int16_t bg = 0; bg <= 7; ++bg) {
      std::int16_t back_fg = -1;
      std::int16_t back_bg = -1;
      door::AttrColors(door::AttrByte(fg, bg), back_fg, back_bg);
      EXPECT_EQ(back_fg, fg);
      EXPECT_EQ(back_bg, bg);
    }
  }
}

TEST(AttrColors, ReadsTheAttributeBeforeWritingTheColours) {
  std::int16_t value = 158;
  std::int16_t bg = 0;
  door::AttrColors(value, value, bg);
  EXPECT_EQ(value, 30);
  EXPECT_EQ(bg, 1);
}

// The number is 32 bits wide so that one row type serves both functions; the PadNum test casts it
// down.
struct PadCase {
  std::int32_t n;
  std::int16_t width;
  std::int16_t justify;
  std::string text;
};

// Justify 0 keeps the left end of the text, sign blank included, and justify 1 the right end; any
// other value gives an empty text. A text too long is cut without failing: " 12345" at width 3
// becomes " 12" or "345".
TEST(PadNum, FitsTheDecimalTextIntoTheWidth) {
  const std::vector<PadCase> cases = {
      {42, 5, 0, " 42  "},   {42, 5, 1, "   42"},   {-7, 3, 1, " -7"},  {-7, 3, 0, "-7 "},
      {12345, 3, 0, " 12"},  {12345, 3, 1, "345"},  {42, 0, 0, ""},     {42, 0, 1, ""},
      {42, 5, 2, ""},        {42, 5, -1, ""},       {0, 2, 0, " 0"},    {0, 1, 1, "0"},
      {-32768, 6, 1, "-32768"},                     {-32768, 3, 0, "-32"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(door::PadNum(static_cast<std::int16_t>(c.n), c.width, c.justify), c.text)
        << "PadNum(" << c.n << ", " << c.width << ", " << c.justify << ")";
  }
}

TEST(PadLongNum, FitsA32BitNumberTheSameWay) {
  const std::vector<PadCase> cases = {
      {100000, 8, 1, "  100000"},  {-100000, 4, 0, "-100"},   {2147483647, 3, 1, "647"},
      {-2147483647 - 1, 12, 0, "-2147483648 "},               {70000, 7, 0, " 70000 "},
      {70000, 3, 3, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(door::PadLongNum(c.n, c.width, c.justify), c.text)
        << "PadLongNum(" << c.n << ", " << c.width << ", " << c.justify << ")";
  }
}

// Justify 2 gives an empty text at width 5, yet must still throw here: a bad width is not excused
// by an unknown justify.
TEST(PadNum, NegativeWidthIsARunTimeFailure) {
  for (std::int16_t justify : {0, 1, 2}) {
    EXPECT_THROW(door::PadNum(42, -1, justify), platform::RunTimeFailure);
    EXPECT_THROW(door::PadLongNum(42, -32768, justify), platform::RunTimeFailure);
  }
}

TEST(LongNumText, DropsOnlyTheBlankOfANonNegativeNumber) {
  EXPECT_EQ(door::LongNumText(0), "0");
  EXPECT_EQ(door::LongNumText(100000), "100000");
  EXPECT_EQ(door::LongNumText(-100000), "-100000");
  EXPECT_EQ(door::LongNumText(std::numeric_limits<std::int32_t>::max()), "2147483647");
  EXPECT_EQ(door::LongNumText(std::numeric_limits<std::int32_t>::min()), "-2147483648");
}

// The s suffix keeps NUL bytes that a plain literal would end at. Literals are split after a hex
// escape because it would swallow following hex digits such as "abcd". A length byte beyond the
// field's end takes what is there: 10 over four characters gives four.
TEST(CountedText, TakesAsManyCharactersAsTheLengthByteSays) {
  const std::string long_tail(300, 'z');
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\0abc"s, ""},
      {"\x0a" "abcd", "abcd"},
      {"\x02" "abcd", "ab"},
      {"\x01", ""},
      {"\x03" "a\0c"s + "d", "a\0c"s},
      // Length bytes above 127 count as 128-255, not as negative numbers.
      {"\x80" + long_tail, std::string(128, 'z')},
      {"\xff" + long_tail, std::string(255, 'z')},
  };
  for (const auto& [field, text] : cases) {
    EXPECT_EQ(door::CountedText(field), text) << field.size() << " bytes";
  }
}

// Unlike a length byte of 0, which gives an empty text, an empty field has no length byte to read.
TEST(CountedText, EmptyFieldIsARunTimeFailure) {
  EXPECT_THROW(door::CountedText(""), platform::RunTimeFailure);
}

// Only a blank starts a new word, so letters after a hyphen, an apostrophe, a digit or an inner
// NUL become lower case. Blanks and NULs are trimmed from the end alone; leading and doubled
// blanks stay.
TEST(ProperName, CapitalisesEachBlankSeparatedWord) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"RED OAK LANE \0"s, "Red Oak Lane"},
      {"", ""},
      {"  ", ""},
      {"\0 \0"s, ""},
      {"JOHN  SMITH", "John  Smith"},
      {"  bob", "  Bob"},
      {"mARY-ANN O'NEIL", "Mary-ann O'neil"},
      {"1ST AVE", "1st Ave"},
      {"a", "A"},
      {"\x8e" "SA \x99" "ST", "\x8e" "sa \x99" "st"},  // only A-Z and a-z change case
      {"AB\0CD \0"s, "Ab\0cd"s},                  // a NUL inside the name stays
  };
  for (const auto& [name, proper] : cases) {
    EXPECT_EQ(door::ProperName(name), proper) << name;
  }
}

}  // namespace
