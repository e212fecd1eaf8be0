// The ANSI texts built for the caller: the colour prefix for each pair, none
// when the caller gets no ANSI, and the clearing text, which clears the local
// screen at once and only builds what the caller is sent.

#include <gtest/gtest.h>

#include <string>

#include "fakes/fake_platform.h"
#include "format1/print_coded.h"

namespace {

class AnsiTextTest : public ::testing::Test {
 protected:
  AnsiTextTest() { door::InitDoor(world.door); }
  fakes::FakeWorld world;
};

TEST_F(AnsiTextTest, AnsiColorPrefixesAndNumbers) {
  struct Case {
    std::int16_t fg, bg;
    const char* text;
  };
  const Case cases[] = {
      {9, 0, "\x1b[0;1;34;40m"},    {14, 1, "\x1b[0;1;33;44m"},  {30, 1, "\x1b[0;1;5;33;44m"},
      {0, 0, "\x1b[0;30;40m"},      {7, 7, "\x1b[0;37;47m"},     {16, 4, "\x1b[0;5;30;41m"},
      {33, 9, "\x1b[0;34;44m"},     // wrapped by 32 and by 8
      {-9, -1, "\x1b[0;1;34;44m"},  // the remainder keeps the sign, which is then dropped
  };
  for (const Case& c : cases) {
    EXPECT_EQ(door::AnsiColor(world.door, c.fg, c.bg), c.text) << c.fg << "," << c.bg;
  }
}

TEST_F(AnsiTextTest, AnsiColorIsEmptyWhenTheCallerGetsNoAnsi) {
  struct Case {
    const char* name;
    std::int16_t ansi_mode, raw_remote, input_flags;
  };
  const Case cases[] = {
      {"plain mode", 0, 0, 0},
      {"raw remote", 1, 1, 0},
      {"bit 4", 1, 0, door::kInputNoRemote},
  };
  for (const Case& c : cases) {
    world.door.AnsiMode = c.ansi_mode;
    world.door.RawRemote = c.raw_remote;
    world.door.InputFlags = c.input_flags;
    EXPECT_EQ(door::AnsiColor(world.door, 9, 0), "") << c.name;
  }
}

TEST_F(AnsiTextTest, ClearTextClearsLocallyAndOnlyBuildsTheCallersText) {
  struct Case {
    const char* name;
    std::int16_t local_screen, ansi_mode, input_flags;
    const char* text;
    bool cleared;
  };
  const Case cases[] = {
      {"ANSI", 1, 1, 0, "\x1b[2J\x1b[H", true},
      {"plain", 1, 0, 0, "\r\n\r\n\r\n", true},
      {"bit 4", 1, 1, door::kInputNoRemote, "", true},
      {"local screen off", 0, 1, 0, "\x1b[2J\x1b[H", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    world.console.MoveCursor(3, 3);
    world.console.Print("old", false);
    world.door.LocalScreen = c.local_screen;
    world.door.AnsiMode = c.ansi_mode;
    world.door.InputFlags = c.input_flags;
    EXPECT_EQ(door::ClearText(world.door), c.text);
    EXPECT_EQ(world.screen().RowText(3).empty(), c.cleared);
  }
  EXPECT_EQ(world.line.send_calls, 0);
}

}  // namespace
