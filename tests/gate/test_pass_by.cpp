// The pass-by: a caller whose level is not flagged sees the notice on both
// screens and goes back to the board still connected.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "gate_world.h"

namespace {

using gate_test::GateWorld;

// ESC [ 0 ; 1 ; <ANSI foreground> ; 40 m: the bright PC colours on black.
constexpr std::string_view kLightBlue = "\x1b[0;1;34;40m";
constexpr std::string_view kYellow = "\x1b[0;1;33;40m";
constexpr std::string_view kWhite = "\x1b[0;1;37;40m";
constexpr std::string_view kDarkGrey = "\x1b[0;1;30;40m";

// PC attributes: foreground in the low nibble, black background.
constexpr std::uint8_t kGreyAttr = 0x07;
constexpr std::uint8_t kDarkGreyAttr = 0x08;
constexpr std::uint8_t kLightBlueAttr = 0x09;
constexpr std::uint8_t kYellowAttr = 0x0E;
constexpr std::uint8_t kWhiteAttr = 0x0F;

std::string ExpectedPassBy() {
  std::string bytes = "\x1b[2J\x1b[H";
  bytes += " " + std::string(kLightBlue) + " Ostrel Security Guard " + std::string(kYellow) +
           "v" + std::string(kWhite) + "1.0\r\n";
  bytes += std::string(kDarkGrey) + "Written for the Ostrel board network\r\n";
  bytes += "\r\n";
  bytes += std::string(kYellow) + "Security level not flagged, passing by.......\r\n";
  bytes += "\x1b[0m";  // the caller goes back to the board in its own colours
  return bytes;
}

TEST(PassBy, SendsTheNoticeToTheCallerAndLeavesTheLineUp) {
  GateWorld world;
  world.Call("5");

  EXPECT_EQ(world.Run(), 0);

  EXPECT_EQ(world.line.sent, ExpectedPassBy());
  EXPECT_TRUE(world.line.closed);
  EXPECT_FALSE(world.line.dtr_dropped);
  EXPECT_EQ(world.files.OpenCount(), 0);
  EXPECT_EQ(world.waiter.blocks, 0);  // nothing waits for a key
}

// The local screen was cleared first and shows the same four lines in the
// same colours.
TEST(PassBy, ShowsTheNoticeLocallyInItsColours) {
  GateWorld world;
  world.Call("5");
  world.console.Print("left over from the host", true);

  world.Run();

  EXPECT_EQ(world.ScreenText(),
            "  Ostrel Security Guard v1.0\n"
            "Written for the Ostrel board network\n"
            "\n"
            "Security level not flagged, passing by.......\n" +
                std::string(21, '\n'));
  const platform::ScreenModel& screen = world.screen();
  struct {
    int row, col;
    char ch;
    std::uint8_t attr;
  } cells[] = {
      {1, 1, ' ', kGreyAttr},      {1, 2, ' ', kLightBlueAttr}, {1, 3, 'O', kLightBlueAttr},
      {1, 25, 'v', kYellowAttr},   {1, 26, '1', kWhiteAttr},    {1, 28, '0', kWhiteAttr},
      {2, 1, 'W', kDarkGreyAttr},  {4, 1, 'S', kYellowAttr},    {4, 45, '.', kYellowAttr},
  };
  for (const auto& c : cells) {
    EXPECT_EQ(screen.At(c.row, c.col).ch, static_cast<std::uint8_t>(c.ch))
        << c.row << "," << c.col;
    EXPECT_EQ(screen.At(c.row, c.col).attr, c.attr) << c.row << "," << c.col;
  }
  EXPECT_EQ(screen.CursorRow(), 5);
  EXPECT_EQ(screen.CursorCol(), 1);
}

// A local call runs on the console alone: no line is opened or closed.
TEST(PassBy, LocalCallShowsTheNoticeWithoutALine) {
  GateWorld world;
  world.Call("5", "0");

  EXPECT_EQ(world.Run(), 0);

  EXPECT_FALSE(world.line.opened);
  EXPECT_FALSE(world.line.closed);
  EXPECT_EQ(world.line.sent, "");
  EXPECT_EQ(world.screen().RowText(4), "Security level not flagged, passing by.......");
}

// A failure after the decision, here the line failing in the middle of the
// notice, still ends quietly with the line given back and DTR up.
TEST(PassBy, LineFailureMidNoticeEndsQuietly) {
  GateWorld world;
  world.Call("5");
  world.line.fail_on = "passing by";

  EXPECT_EQ(world.Run(), 2);

  EXPECT_EQ(world.line.sent.find("passing by"), std::string::npos);
  EXPECT_TRUE(world.line.closed);
  EXPECT_FALSE(world.line.dtr_dropped);
  EXPECT_EQ(world.files.OpenCount(), 0);
}

}  // namespace
