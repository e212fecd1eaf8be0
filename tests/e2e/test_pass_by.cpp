// The real door for a caller whose level is not flagged, and its quiet
// endings, over a pseudo-terminal read through a terminal emulator.

#include <gtest/gtest.h>

#include <string>

#include "e2e/exit_checks.h"
#include "e2e/harness.h"

namespace {

using e2e::ExpectExitedZero;

using e2e::CallSetup;
using e2e::CellColors;
using e2e::DoorRun;

// PC colours on black as the emulator shows them.
constexpr CellColors kOnBlack(int fg) { return CellColors{fg, 0, false}; }
constexpr int kDarkGrey = 8;
constexpr int kLightBlue = 9;
constexpr int kYellow = 14;
constexpr int kWhite = 15;

TEST(EndToEnd, PassByShowsTheNoticeInColourAndLeavesTheLineUp) {
  CallSetup setup;
  setup.level = "5";
  DoorRun door(setup);

  ExpectExitedZero(door);

  const e2e::VtScreen& screen = door.CallerScreen();
  EXPECT_EQ(screen.Text().substr(0, 114),
            "  Ostrel Security Guard v1.0\n"
            "Written for the Ostrel board network\n"
            "\n"
            "Security level not flagged, passing by.......\n"
            "\n");
  EXPECT_EQ(screen.Colors(1, 3), kOnBlack(kLightBlue));  // "Ostrel"
  EXPECT_EQ(screen.Colors(1, 25), kOnBlack(kYellow));    // "v"
  EXPECT_EQ(screen.Colors(1, 26), kOnBlack(kWhite));     // "1.0"
  EXPECT_EQ(screen.Colors(2, 1), kOnBlack(kDarkGrey));   // the maker line
  EXPECT_EQ(screen.Colors(4, 1), kOnBlack(kYellow));     // the notice
  EXPECT_EQ(screen.CursorRow(), 5);
  // Not hung up, and the line's settings are as the door found them.
  EXPECT_NE(door.CallerLine().OutputSpeed(), B0);
  EXPECT_TRUE(e2e::SameSettings(door.CallerLine().Settings(), door.LineSettingsBefore()));
}

struct Quiet {
  const char* name;
  std::string config;
};

class QuietEnding : public testing::TestWithParam<Quiet> {};

// A broken configuration ends the door at once: nothing reaches the caller,
// the line is given back as it was, and the exit status says the gate could
// not run.
TEST_P(QuietEnding, SendsNothingAndGivesTheLineBack) {
  CallSetup setup;
  setup.config = GetParam().config;
  DoorRun door(setup);

  e2e::ExpectExited(door, e2e::kCouldNotRun);

  EXPECT_EQ(door.Received(), "");
  EXPECT_TRUE(e2e::SameSettings(door.CallerLine().Settings(), door.LineSettingsBefore()));
}

INSTANTIATE_TEST_SUITE_P(
    Configurations, QuietEnding,
    testing::Values(Quiet{"FewerThanThreeItems", "1234,secret99\r\n"},
                    Quiet{"FlaggedLevelAbove32767", "1234,secret99,40000\r\n"}),
    [](const testing::TestParamInfo<Quiet>& info) { return info.param.name; });

// A host that runs the door on a pty may make the door's own terminal the
// caller's line. The caller must then get the door's output once, not the
// local drawing on top of it.
TEST(EndToEnd, OwnTerminalAsTheLineGetsOnlyTheCallersOutput) {
  CallSetup setup;
  setup.level = "5";
  setup.local_terminal = true;
  setup.line_is_local_terminal = true;
  DoorRun door(setup);

  ExpectExitedZero(door);

  EXPECT_EQ(door.LocalReceived(),
            "\x1b[2J\x1b[H"
            " \x1b[0;1;34;40m Ostrel Security Guard \x1b[0;1;33;40mv\x1b[0;1;37;40m1.0\r\n"
            "\x1b[0;1;30;40mWritten for the Ostrel board network\r\n"
            "\r\n"
            "\x1b[0;1;33;40mSecurity level not flagged, passing by.......\r\n"
            "\x1b[0m");
  EXPECT_TRUE(e2e::SameSettings(door.LocalTerminal().Settings(), door.LocalSettingsBefore()));
}

}  // namespace
