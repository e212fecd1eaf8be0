// The pause after the last screen for a caller who goes on, as the node's
// settings give it: none, a key, or some seconds; every watchdog ends it.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "gate_world.h"

namespace {

using gate_test::GateWorld;

constexpr double kMinute = 60.0;

struct PauseCase {
  const char* name;
  std::optional<std::string> settings;  // GATE.INI, when the node has one
  std::string level;                    // 5 passes by, 20 is asked
  std::string keys;                     // the caller's answers
  std::optional<double> key_at;         // a key at the pause, seconds into it
  std::optional<double> carrier_lost_at;
  double ends_after;  // seconds the run takes, at least
  double ends_before;
  bool prompt;  // "Press any key to go on" is shown
};

class Pause : public testing::TestWithParam<PauseCase> {};

TEST_P(Pause, WaitsAsTheSettingSaysAndEndsAsEveryWaitEnds) {
  const PauseCase& c = GetParam();
  GateWorld world;
  world.Call(c.level);
  if (c.settings) world.dir.Write("GATE.INI", *c.settings);
  world.line.Receive(c.keys);
  if (c.key_at) world.line.Receive("x", *c.key_at);
  if (c.carrier_lost_at) world.line.LoseCarrier(*c.carrier_lost_at);

  EXPECT_EQ(world.Run(), 0);
  EXPECT_GE(world.clock.Now(), c.ends_after);
  EXPECT_LT(world.clock.Now(), c.ends_before);
  EXPECT_EQ(world.line.sent.find("Press any key to go on") != std::string::npos, c.prompt);
  EXPECT_FALSE(world.line.dtr_dropped) << "a caller who goes on is never hung up";
  EXPECT_TRUE(world.line.closed);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, Pause,
    testing::Values(
        PauseCase{"NoSettings", std::nullopt, "5", "", 2.0, std::nullopt, 0, 0.01, false},
        PauseCase{"Off", "pause = off\n", "5", "", 2.0, std::nullopt, 0, 0.01, false},
        PauseCase{"AKeyAfterThePassBy", "pause = key\n", "5", "", 30.0, std::nullopt, 30, 30.5,
                  true},
        PauseCase{"AKeyAfterTheAcceptance", "# mine\nPAUSE = Key\n", "20", "1234\rsecret99\r",
                  3.0, std::nullopt, 3, 3.5, true},
        PauseCase{"SecondsRunOut", "pause = 5\n", "5", "", std::nullopt, std::nullopt, 5, 5.5,
                  false},
        PauseCase{"AKeyEndsTheSeconds", "pause = 5\n", "5", "", 2.0, std::nullopt, 2, 2.5, false},
        PauseCase{"TheCarrierEndsTheKeyWait", "pause = key\n", "5", "", std::nullopt, 4.0, 4,
                  4.5, true},
        PauseCase{"IdleEndsTheKeyWait", "pause = key\n", "5", "", std::nullopt, std::nullopt,
                  3.5 * kMinute, 6 * kMinute, true},
        PauseCase{"ASettingThatDoesNotReadIsOff", "pause = forever\n", "5", "", 2.0, std::nullopt,
                  0, 0.01, false}),
    [](const testing::TestParamInfo<PauseCase>& info) { return info.param.name; });

// The board's name on the completion screen: GATE.INI's setting first, then
// the BOARD.DAT of a node made before it, then the call's, then the default.
TEST(BoardName, TheNodesSettingComesFirst) {
  struct Case {
    const char* name;
    std::optional<std::string> settings, board_file, call_board;
    std::string shown;
  };
  const Case cases[] = {
      {"the setting", "board = The Eel Pit\n", "Old Name\r\n", "Call Name\r\n", "The Eel Pit"},
      {"a setting with codes, cleaned", "board = The ~4Red Board\n", std::nullopt, std::nullopt,
       "The 4Red Board"},
      {"BOARD.DAT of an older node", "pause = off\n", "Old Name\r\n", "Call Name\r\n",
       "Old Name"},
      {"the call's", std::nullopt, std::nullopt, "Call Name\r\n", "Call Name"},
      {"the default", std::nullopt, std::nullopt, std::nullopt, "Tamberlyn BBS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GateWorld world;
    world.Call("20");
    if (c.settings) world.dir.Write("GATE.INI", *c.settings);
    if (c.board_file) world.dir.Write("BOARD.DAT", *c.board_file);
    if (c.call_board) world.dir.Write("OTBOARD.DAT", *c.call_board);
    world.line.Receive("1234\rsecret99\r");
    EXPECT_EQ(world.Run(), 0);
    EXPECT_NE(world.line.sent.find("Returning you to \x1b[0;1;35;40m" + c.shown + "\r\n"),
              std::string::npos)
        << world.line.sent;
  }
}

}  // namespace
