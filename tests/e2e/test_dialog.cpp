// The real door's verification dialog, call by call, each in a fresh node
// directory, over pseudo-terminals read through a terminal emulator.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "e2e/door_texts.h"
#include "e2e/exit_checks.h"
#include "e2e/harness.h"

namespace {

using e2e::ExpectExitedZero;

using e2e::CallSetup;
using e2e::CellColors;
using e2e::DoorRun;
using e2e::NodeDir;
using namespace e2e::door_texts;

// One step of a caller: wait until the screen shows `wait_for`, then type.
struct Step {
  std::string wait_for;
  std::string keys;
};

enum class Outcome { kAccepted, kRejected };

struct Call {
  const char* name;
  std::vector<Step> steps;
  Outcome outcome;
  std::optional<std::string> existing;  // the message file before the call
  std::optional<std::string> message;   // the message file after it
  std::string never_shown;
};

class Dialog : public testing::TestWithParam<Call> {};

TEST_P(Dialog, RunsToItsOutcome) {
  const Call& call = GetParam();
  CallSetup setup;
  setup.prepare = [&](NodeDir& node) {
    if (call.existing) node.WriteMessageFile(*call.existing);
  };
  DoorRun door(setup);

  for (const Step& step : call.steps) {
    ASSERT_TRUE(door.WaitForText(step.wait_for)) << "waiting for " << step.wait_for << "\n"
                                                 << door.CallerScreen().Text();
    door.Send(step.keys);
  }
  e2e::ExpectExited(door, call.outcome == Outcome::kAccepted ? e2e::kCallerGoesOn : e2e::kRejected);

  const e2e::VtScreen& screen = door.CallerScreen();
  if (call.outcome == Outcome::kAccepted) {
    EXPECT_TRUE(screen.Contains(kAccepted)) << screen.Text();
    // Line 2 of the door file names something ("Ostrel Node 1"), but a host's
    // door file may hold anything there: the board's name never comes from it.
    EXPECT_TRUE(screen.Contains("Returning you to Tamberlyn BBS"));
    EXPECT_NE(door.CallerLine().OutputSpeed(), B0);
    EXPECT_TRUE(e2e::SameSettings(door.CallerLine().Settings(), door.LineSettingsBefore()));
  } else {
    EXPECT_TRUE(screen.Contains(kVerdict)) << screen.Text();
    EXPECT_TRUE(screen.Contains(kFarewell));
    EXPECT_EQ(door.CallerLine().OutputSpeed(), B0);  // hung up
  }
  if (!call.never_shown.empty()) {
    EXPECT_EQ(door.Received().find(call.never_shown), std::string::npos);
  }
  EXPECT_EQ(door.Node().ReadMessageFile(), call.message);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, Dialog,
    testing::Values(
        Call{"RightAccountAndPassword",
             {{std::string(kAccountPrompt), "1234\r"}, {"Password:", "secret99\r"}},
             Outcome::kAccepted, std::nullopt, std::nullopt, "Wrong,"},
        Call{"WrongAccount",
             {{std::string(kAccountPrompt), "9999\r"}, {std::string(kQuestion), "n"}},
             Outcome::kRejected, std::nullopt, std::nullopt, "assword"},
        Call{"WrongThenRightPassword",
             {{std::string(kAccountPrompt), "1234\r"},
              {"Password:", "wrongpw1\r"},
              {std::string(kSecondPrompt), "secret99\r"}},
             Outcome::kAccepted, std::nullopt, std::nullopt, "Authorization"},
        Call{"ThreeLineMessage",
             {{std::string(kAccountPrompt), "9999\r"},
              {std::string(kQuestion), "y"},
              {std::string(kInstructions), "line one\r"},
              {"line one", "line two\r"},
              {"line two", "line three\r"}},
             Outcome::kRejected, std::nullopt, "line one\r\nline two\r\nline three\r\n", ""},
        Call{"AnswerNoLeavesTheFileUntouched",
             {{std::string(kAccountPrompt), "9999\r"}, {std::string(kQuestion), "n"}},
             Outcome::kRejected, "earlier\r\n", "earlier\r\n", "three lines"},
        Call{"EnterThenAnEmptyLine",
             {{std::string(kAccountPrompt), "9999\r"},
              {std::string(kQuestion), "\r"},
              {std::string(kInstructions), "\r"}},
             Outcome::kRejected, "earlier\r\n", "earlier\r\n\r\n", ""}),
    [](const testing::TestParamInfo<Call>& info) { return info.param.name; });

// Each password character shows as one asterisk; the password itself never
// reaches the caller's screen.
TEST(EndToEnd, PasswordEchoesOneAsteriskPerCharacter) {
  DoorRun door;
  ASSERT_TRUE(door.WaitForText(kAccountPrompt));
  door.Send("1234\r");
  ASSERT_TRUE(door.WaitForText(kPasswordPrompt));
  door.Send("secret99");
  ASSERT_TRUE(door.WaitForText("********"));

  EXPECT_EQ(door.CallerScreen().Row(door.CallerScreen().CursorRow()),
            std::string(kPasswordPrompt) + " ********");
  EXPECT_TRUE(door.CallerScreen().Contains("Account Number: 1234\n"));
  door.Send("\r");
  ExpectExitedZero(door);
  EXPECT_EQ(door.Received().find("secret99"), std::string::npos);
}

// The caller hangs up in the middle of a message line: what was typed is
// kept, an empty line follows, and the door ends within a second.
TEST(EndToEnd, CarrierLostMidLineKeepsThePartialLine) {
  DoorRun door;
  ASSERT_TRUE(door.WaitForText(kAccountPrompt));
  door.Send("9999\r");
  ASSERT_TRUE(door.WaitForText(kQuestion));
  door.Send("y");
  ASSERT_TRUE(door.WaitForText(kInstructions));
  door.Send("half a li");
  ASSERT_TRUE(door.WaitForText("half a li"));

  door.HangUp();

  e2e::ExpectExited(door, e2e::kRejected, e2e::Millis(1000));
  EXPECT_EQ(door.Node().ReadMessageFile(), "half a li\r\n\r\n");
}

// An empty password item is no password a hang-up can give: a caller who
// types the account number and hangs up at the password prompt is rejected
// (and the host asked to hang up), not let through with what was typed.
TEST(EndToEnd, AHangUpAtThePasswordIsNoAnswerToAnEmptyPasswordItem) {
  CallSetup setup;
  setup.config = "1234,,20\r\n";
  DoorRun door(setup);
  ASSERT_TRUE(door.WaitForText(kAccountPrompt));
  door.Send("1234\r");
  ASSERT_TRUE(door.WaitForText(kPasswordPrompt));

  door.HangUp();

  e2e::ExpectExited(door, e2e::kRejected);
  EXPECT_TRUE(std::filesystem::exists(door.Node().Path() / "HANGUP.NOW"));
}

// A local call runs on the door's own terminal: keys typed there, the screen
// drawn there, and the terminal given back as it was.
TEST(EndToEnd, LocalCallRunsOnTheDoorsOwnTerminal) {
  CallSetup setup;
  setup.MakeLocalCall();
  DoorRun door(setup);

  ASSERT_TRUE(door.WaitForLocalText(kAccountPrompt)) << door.LocalScreen().Text();
  door.TypeLocal("1234\r");
  ASSERT_TRUE(door.WaitForLocalText(kPasswordPrompt));
  door.TypeLocal("secret99");
  ASSERT_TRUE(door.WaitForLocalText("********"));
  door.TypeLocal("\r");
  ASSERT_TRUE(door.WaitForLocalText(kAccepted)) << door.LocalScreen().Text();
  ExpectExitedZero(door);

  const e2e::VtScreen& screen = door.LocalScreen();
  int row = 1;
  while (row < e2e::kRows && screen.Row(row) != kAccepted) ++row;
  EXPECT_EQ(screen.Colors(row, 1).fg, 10);  // light green
  EXPECT_TRUE(screen.Contains("Returning you to Tamberlyn BBS"));
  EXPECT_TRUE(e2e::SameSettings(door.LocalTerminal().Settings(), door.LocalSettingsBefore()));
}

// The operator watching a remote call sees what the caller sees and types.
TEST(EndToEnd, OperatorsTerminalMirrorsARemoteCall) {
  CallSetup setup;
  setup.local_terminal = true;
  DoorRun door(setup);

  ASSERT_TRUE(door.WaitForText(kAccountPrompt));
  door.Send("9999\r");
  ASSERT_TRUE(door.WaitForText(kQuestion));
  ASSERT_TRUE(door.WaitForLocalText(kVerdict)) << door.LocalScreen().Text();
  EXPECT_TRUE(door.LocalScreen().Contains(kQuestion));
  door.Send("n");
  e2e::ExpectExited(door, e2e::kRejected);
  EXPECT_TRUE(door.LocalScreen().Contains(kFarewell));
  EXPECT_EQ(door.CallerLine().OutputSpeed(), B0);
  EXPECT_TRUE(e2e::SameSettings(door.LocalTerminal().Settings(), door.LocalSettingsBefore()));
}

}  // namespace
