// The builders of colour and locate codes: the shortest code from the pair
// the door remembers, what an out-of-range pair leaves alone, and the row and
// column a locate code fills from memory.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fakes/fake_platform.h"
#include "format1/code_builders.h"
#include "platform/base/failure.h"

namespace {

using namespace std::string_literals;

struct ColorStep {
  std::int16_t fg;
  std::int16_t bg;
  std::string code;
};

// The remembered pair starts at 0, 0 and follows every code built, so each
// step's result depends on all the steps before it.
TEST(ColorCode, BuildsTheShortestCodeFromTheRememberedPair) {
  fakes::FakeWorld world;
  door::InitDoor(world.door);  // leaves the remembered pair alone
  const std::vector<ColorStep> steps = {
      {0, 0, ""},
      {14, 0, "~E"},
      {14, 1, "`1E"},
      {28, 1, "`9C"},   // blinking: background digit plus 8, foreground minus 16
      {28, 1, ""},
      {12, 1, "~C"},    // 28 was remembered as such, so only the foreground changes
      {12, 4, "`4C"},
      {12, 0, "`0C"},   // a background change alone still needs the pair form
      {16, 0, "`80"},   // a blinking foreground alone needs the pair form too
      {15, 7, "`7F"},
      {31, 7, "`FF"},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(door::ColorCode(world.door, step.fg, step.bg), step.code)
        << "ColorCode(" << step.fg << ", " << step.bg << ")";
  }
  EXPECT_EQ(world.door.LastFg, 31);
  EXPECT_EQ(world.door.LastBg, 7);
}

TEST(ColorCode, OutOfRangePairGivesNothingAndIsNotRemembered) {
  fakes::FakeWorld world;
  ASSERT_EQ(door::ColorCode(world.door, 14, 1), "`1E");
  const std::vector<std::pair<std::int16_t, std::int16_t>> refused = {
      {32, 0}, {-1, 0}, {5, 8}, {5, -1}, {-32768, 32767}};
  for (auto [fg, bg] : refused) {
    EXPECT_EQ(door::ColorCode(world.door, fg, bg), "") << fg << ", " << bg;
  }
  EXPECT_EQ(world.door.LastFg, 14);
  EXPECT_EQ(world.door.LastBg, 1);
  EXPECT_EQ(door::ColorCode(world.door, 15, 1), "~F");
}

TEST(LocateCode, PutsTheRowFirstAndFillsZeroArgumentsFromMemory) {
  fakes::FakeWorld world;
  door::InitDoor(world.door);
  std::int16_t col = 10;
  std::int16_t row = 5;
  EXPECT_EQ(door::LocateCode(world.door, col, row), "~L\x05\x0a"s);

  col = 0;
  row = 0;
  EXPECT_EQ(door::LocateCode(world.door, col, row), "~L\x05\x0a"s);
  EXPECT_EQ(col, 10);
  EXPECT_EQ(row, 5);

  col = 0;
  row = 7;
  EXPECT_EQ(door::LocateCode(world.door, col, row), "~L\x07\x0a"s);
  EXPECT_EQ(col, 10);
  EXPECT_EQ(world.door.LastRow, 7);

  col = 255;
  row = 255;
  EXPECT_EQ(door::LocateCode(world.door, col, row), "~L\xff\xff"s);
}

TEST(LocateCode, StartsFromColumnOneRowOneAfterInitDoor) {
  fakes::FakeWorld world;
  door::InitDoor(world.door);
  std::int16_t col = 0;
  std::int16_t row = 0;
  EXPECT_EQ(door::LocateCode(world.door, col, row), "~L\x01\x01"s);
  EXPECT_EQ(col, 1);
  EXPECT_EQ(row, 1);
}

// A coordinate that no character can carry is refused before anything
// changes, rather than being cut to its low byte.
TEST(LocateCode, CoordinateOutsideACharacterCodeIsARunTimeFailure) {
  fakes::FakeWorld world;
  door::InitDoor(world.door);
  std::int16_t col = 10;
  std::int16_t row = 5;
  door::LocateCode(world.door, col, row);
  const std::vector<std::pair<std::int16_t, std::int16_t>> refused = {
      {256, 1}, {1, 256}, {-1, 1}, {1, -1}, {0, 300}, {-32768, 0}};
  for (auto [bad_col, bad_row] : refused) {
    col = bad_col;
    row = bad_row;
    EXPECT_THROW(door::LocateCode(world.door, col, row), platform::RunTimeFailure)
        << bad_col << ", " << bad_row;
    EXPECT_EQ(col, bad_col);
    EXPECT_EQ(row, bad_row);
    EXPECT_EQ(world.door.LastCol, 10);
    EXPECT_EQ(world.door.LastRow, 5);
  }
}

}  // namespace
