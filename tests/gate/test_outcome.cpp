// How a run ended, as the host and the sysop learn it: the exit status, the
// record of the call, and the hang-up mark a rejection leaves in the node
// directory for hosts that cannot see the line drop.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "gate/gate.h"
#include "gate/gate_world.h"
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
        // On a local call nothing can be hung up, so no host is asked to.
        OutcomeCase{"RejectedOnALocalCall", "0", "20", kConfig, "9999\rn", -1, Outcome::kRejected,
                    RejectedAt::kAccount, -1, 0, 1, false},
        OutcomeCase{"QuietEndingOnABrokenConfiguration", "2400", "20", "1234,secret99\r\n", "", -1,
                    Outcome::kQuietEnding, RejectedAt::kAccount, -1, 0, 2, false}),
    [](const testing::TestParamInfo<OutcomeCase>& info) { return info.param.name; });

}  // namespace
