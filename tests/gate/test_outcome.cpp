// How a run ended, as the host and the sysop learn it: the exit status, the
// record of the call, and the hang-up mark a rejection leaves in the node
// directory for hosts that cannot see the line drop.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "gate/gate.h"
#include "gate/gate_world.h"
#include "platform/base/crash_path.h"
#include "support/host_files.h"

namespace {

using gate::Outcome;
using gate::RejectedAt;
using gate_test::GateWorld;

struct OutcomeCase {
  const char* name;
  std::string speed;
  std::string level;
  std::string config;
  std::string keys;  // typed by the caller, or at the local keyboard on a local call
  double lose_carrier_after;  // seconds; negative: never
  Outcome outcome;
  RejectedAt rejected_at;
  int message_lines;
  std::int16_t abort_word;
  int exit_status;
  bool hang_up_mark;
};

class Outcomes : public testing::TestWithParam<OutcomeCase> {};

TEST_P(Outcomes, EndTheRunWithTheirStatusRecordAndMark) {
  const OutcomeCase& c = GetParam();
  GateWorld world;
  world.dir.Write("OTDOORS.DAT", test_support::DoorInfoFile(c.speed, c.level));
  world.dir.Write("SECURE.DAT", c.config);
  if (c.speed == "0") {
    world.keyboard.Type(c.keys);
  } else {
    world.line.Receive(c.keys);
  }
  if (c.lose_carrier_after >= 0) world.line.LoseCarrier(c.lose_carrier_after);

  gate::CallRecord record = gate::RunCall(world.services);

  EXPECT_EQ(record.outcome, c.outcome);
  EXPECT_EQ(gate::ExitStatus(record), c.exit_status);
  EXPECT_EQ(record.message_lines, c.message_lines);
  EXPECT_EQ(record.abort_word, c.abort_word);
  if (c.outcome == Outcome::kRejected) {
    EXPECT_EQ(record.rejected_at, c.rejected_at);
  }
  if (c.outcome == Outcome::kQuietEnding) {
    EXPECT_FALSE(record.failure.empty());
  } else {
    EXPECT_TRUE(record.door_file_read);
    EXPECT_EQ(record.level, std::stoi(c.level));
    EXPECT_EQ(record.speed, std::stoi(c.speed));
  }
  EXPECT_EQ(std::filesystem::exists(world.dir.path() / "HANGUP.NOW"), c.hang_up_mark);
}

const std::string kConfig(gate_test::kConfig);

INSTANTIATE_TEST_SUITE_P(
    Runs, Outcomes,
    testing::Values(
        OutcomeCase{"PassedBy", "2400", "5", kConfig, "", -1, Outcome::kPassedBy,
                    RejectedAt::kAccount, -1, 0, 0, false},
        OutcomeCase{"Accepted", "2400", "20", kConfig, "1234\rsecret99\r", -1, Outcome::kAccepted,
                    RejectedAt::kAccount, -1, 0, 0, false},
        OutcomeCase{"RejectedAtTheAccountWithoutAMessage", "2400", "20", kConfig, "9999\rn", -1,
                    Outcome::kRejected, RejectedAt::kAccount, -1, 0, 1, true},
        OutcomeCase{"RejectedAtThePasswordWithTwoLinesAndTheEmptyEnd", "2400", "20", kConfig,
                    "1234\rwrongpw1\rwrongpw2\ryone\rtwo\r\r", -1, Outcome::kRejected,
                    RejectedAt::kPassword, 3, 0, 1, true},
        OutcomeCase{"CarrierLostAtTheAccountPrompt", "2400", "20", kConfig, "12", 1.0,
                    Outcome::kRejected, RejectedAt::kAccount, -1, door::kAbortCarrier, 1, true},
        // A rejection is always a hang-up asked of the host: on a pty host
        // the "local" console may be the caller's own line.
        OutcomeCase{"RejectedOnALocalCall", "0", "20", kConfig, "9999\rn", -1, Outcome::kRejected,
                    RejectedAt::kAccount, -1, 0, 1, true},
        OutcomeCase{"QuietEndingOnABrokenConfiguration", "2400", "20", "1234,secret99\r\n", "", -1,
                    Outcome::kQuietEnding, RejectedAt::kAccount, -1, 0, 2, false}),
    [](const testing::TestParamInfo<OutcomeCase>& info) { return info.param.name; });

// A run-time failure once the caller has been challenged, and before any
// acceptance, hangs the caller up as a rejection does: exit status 1, the
// mark left for the host, DTR dropped, and nothing more shown. Before the
// challenge and after the acceptance the caller goes on as after a pass-by.
TEST(FailureOutcomes, HangUpOnlyWhileTheCallerIsChallenged) {
  struct Case {
    const char* name;
    std::string level;
    std::string keys;
    std::string fail_on;  // the text whose sending fails
    Outcome outcome;
    bool hung_up;
  };
  const Case cases[] = {
      {"at the dialog's title", "20", "", "Ostrel Security Guard", Outcome::kChallengeFailure,
       true},
      {"at the password prompt", "20", "1234\r", "Password", Outcome::kChallengeFailure, true},
      {"at the second prompt", "20", "1234\rwrongpw1\r", "Wrong,", Outcome::kChallengeFailure,
       true},
      {"in the pass-by", "5", "", "passing by", Outcome::kQuietEnding, false},
      {"on the completion screen", "20", "1234\rsecret99\r", "Verification",
       Outcome::kQuietEnding, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GateWorld world;
    world.Call(c.level);
    world.line.Receive(c.keys);
    world.line.fail_on = c.fail_on;

    gate::CallRecord record = gate::RunCall(world.services);

    EXPECT_EQ(record.outcome, c.outcome);
    EXPECT_EQ(gate::ExitStatus(record), c.hung_up ? 1 : 2);
    EXPECT_EQ(record.failure, "line failed");
    EXPECT_EQ(world.line.dtr_dropped, c.hung_up);
    EXPECT_TRUE(world.line.closed);
    EXPECT_EQ(std::filesystem::exists(world.dir.path() / "HANGUP.NOW"), c.hung_up);
    EXPECT_EQ(world.line.sent.find("Authorization"), std::string::npos);
    EXPECT_EQ(world.files.OpenCount(), 0);
  }
}

// The crash path hangs the caller up from the moment the dialog begins until
// the caller is accepted; a pass-by never asks it to, and after a rejection
// it stays asked until the program is gone.
TEST(FailureOutcomes, ACrashHangsUpFromTheChallengeToTheAcceptance) {
  struct Case {
    const char* name;
    std::string level;
    std::string keys;  // arriving a second into the call
    bool armed_in_the_dialog;
    bool armed_at_the_end;
  };
  const Case cases[] = {
      {"pass-by", "5", "", false, false},
      {"acceptance", "20", "1234\rsecret99\r", true, false},
      {"rejection", "20", "9999\rn", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::ArmCrashHangUp(false);
    GateWorld world;
    world.Call(c.level);
    world.line.Receive(c.keys, 1.0);
    bool armed_in_the_dialog = false;
    world.waiter.on_wake = [&] { armed_in_the_dialog |= platform::CrashHangUpArmed(); };

    world.Run();

    EXPECT_EQ(armed_in_the_dialog, c.armed_in_the_dialog);
    EXPECT_EQ(platform::CrashHangUpArmed(), c.armed_at_the_end);
  }
  platform::ArmCrashHangUp(false);
}

}  // namespace
