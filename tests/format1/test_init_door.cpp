// InitDoor: every field of the door state gets its default, whatever it held,
// and the writing direction, direction colours and minute memory stay as they
// were.

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "fakes/fake_platform.h"
#include "format1/door.h"

namespace {

// A door whose every field holds something other than its default.
void Scribble(door::Door& d) {
  d.LocalScreen = 7;
  d.AbortWord = 15;
  d.LocalSound = 7;
  d.AnsiMode = 7;
  d.LocalColor = 7;
  d.ScreenCols = 7;
  d.ScreenRows = 7;
  d.LastCol = 7;
  d.LastRow = 7;
  d.Port = 2;
  d.DataBits = 7;
  d.Handshake = 7;
  d.Parity = 7;
  d.LineStatus = 7;
  d.IdleLimit = 7;
  d.AbortKey = 7;
  d.InputFlags = 255;
  d.RawRemote = 7;
  d.WrapRatio = 7.0F;
  d.TimeLimit = 7;
  d.Baud = 7;
  d.StepText.fill("junk");
  d.AnsiFg.fill(7);
  // InitDoor must not touch this field or the three after it;
  // LeavesDirectionColoursAndMinuteMemoryAlone expects these exact numbers, so change both places
  // together.
  d.Direction = 5;
  d.LastFg = 3;
  d.LastBg = 2;
  d.LastMinute = 77;
}

// Scribbling first means a field that InitDoor skipped would still hold junk and fail here, even
// if a fresh door already had the right value.
TEST(InitDoor, StoresEveryDefault) {
  // The start is given in seconds: 600 * 60 is minute 600, so the TimeLimit of 630 expected below
  // lies 30 minutes ahead.
  fakes::FakeWorld world(600 * 60.0);
  door::Door& d = world.door;
  Scribble(d);
  door::InitDoor(d);

  EXPECT_EQ(d.LocalScreen, 1);
  EXPECT_EQ(d.AbortWord, 0);
  EXPECT_EQ(d.LocalSound, 1);
  EXPECT_EQ(d.AnsiMode, 1);
  EXPECT_EQ(d.LocalColor, 1);
  EXPECT_EQ(d.ScreenCols, 80);
  EXPECT_EQ(d.ScreenRows, 25);
  EXPECT_EQ(d.LastCol, 1);
  EXPECT_EQ(d.LastRow, 1);
  EXPECT_EQ(d.Port, 0);
  EXPECT_EQ(d.DataBits, 8);
  EXPECT_EQ(d.Handshake, 3);
  EXPECT_EQ(d.Parity, 0);
  EXPECT_EQ(d.LineStatus, 0);
  EXPECT_EQ(d.IdleLimit, 4);
  EXPECT_EQ(d.AbortKey, 134);
  EXPECT_EQ(d.InputFlags, 0);
  EXPECT_EQ(d.RawRemote, 0);
  // The F suffix matters: a double 0.3 would not equal the stored float.
  EXPECT_EQ(d.WrapRatio, 0.3F);
  EXPECT_EQ(d.TimeLimit, 630);
  EXPECT_EQ(d.Baud, 0);
  EXPECT_EQ(d.AnsiFg, (std::array<std::int16_t, 8>{30, 34, 32, 36, 31, 35, 33, 37}));

  // This list counts from 0 but StepText is indexed by direction, so direction 3 is checked
  // against steps[2], two backspaces.
  const std::array<std::string, 8> steps = {
      "", "\b\x1b[1B", "\b\b", "\b\x1b[1A", "\x1b[1B", "\b\b\x1b[1B", "\b\b\x1b[1A", "\x1b[1A"};
  for (std::size_t direction = 1; direction <= 8; ++direction) {
    EXPECT_EQ(d.StepText[direction], steps[direction - 1]) << "direction " << direction;
  }
}

// The remembered colours start at 0, so only nonzero values can reveal an unwanted reset.
TEST(InitDoor, LeavesDirectionColoursAndMinuteMemoryAlone) {
  fakes::FakeWorld world;
  Scribble(world.door);
  door::InitDoor(world.door);
  EXPECT_EQ(world.door.Direction, 5);
  EXPECT_EQ(world.door.LastFg, 3);
  EXPECT_EQ(world.door.LastBg, 2);
  EXPECT_EQ(world.door.LastMinute, 77);
}

}  // namespace
