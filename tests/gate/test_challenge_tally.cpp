// A flagged call's part in the tally over the fake platform, with a wall
// clock the test sets: a run-time failure once the challenge began counts
// as a failure, the lockout can be turned off, and a setting that does not
// read leaves it on and says so.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "gate/gate.h"
#include "gate/gate_world.h"
#include "gate/tally.h"

namespace {

using gate_test::GateWorld;

constexpr std::string_view kTallyPath = "drive_c/OT/GATE/TALLY.DAT";

// A wall clock that reads what the test sets.
class SetWallClock : public platform::WallClock {
 public:
  std::int64_t SecondsSinceEpoch() override { return now; }
  std::int64_t now = 1'780'228'800;
};

// The node's drive C is `drive`, which other nodes share.
void ShareDrive(GateWorld& world, const std::filesystem::path& drive) {
  std::filesystem::remove(world.dir.path() / "dosdevices/c:");
  std::filesystem::create_directory_symlink(drive, world.dir.path() / "dosdevices/c:");
}

// One flagged call in `world` with the caller's `keys`.
gate::CallRecord FlaggedCall(GateWorld& world, std::string_view keys, SetWallClock& wall) {
  world.Call("20");
  world.dir.Write("OTCALLER.DAT", "4711\r\nJohn Doe\r\n");
  world.line.Receive(keys);
  return gate::RunCall(world.services, wall);
}

bool Has(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The line fails as the account prompt goes out: the challenge had begun,
// so the caller is hung up and the failure counted as one by error.
TEST(ChallengeTally, ARunTimeFailureDuringTheChallengeCountsAsFailed) {
  GateWorld world;
  SetWallClock wall;
  world.line.fail_on = "Account Number";
  gate::CallRecord record = FlaggedCall(world, "", wall);
  EXPECT_EQ(record.outcome, gate::Outcome::kChallengeFailure);
  EXPECT_TRUE(world.line.dtr_dropped);
  EXPECT_TRUE(Has(world.dir.Read(kTallyPath), "Z failed error 4711 John Doe\n"))
      << world.dir.Read(kTallyPath);
  EXPECT_FALSE(Has(world.dir.Read(kTallyPath), "pending"));
}

// With the lockout off nothing is read or written: the fourth failing call
// on nodes that share drive C is challenged like the first.
TEST(ChallengeTally, TheLockoutOffKeepsNoTally) {
  SetWallClock wall;
  fakes::TempDir drive;
  for (int call = 0; call < 4; ++call) {
    GateWorld world;
    ShareDrive(world, drive.path());
    world.dir.Write("GATE.INI", "lockout = off\n");
    gate::CallRecord record = FlaggedCall(world, "9999\rn", wall);
    EXPECT_EQ(record.outcome, gate::Outcome::kRejected);
    EXPECT_EQ(record.rejected_at, gate::RejectedAt::kAccount);
    wall.now += 60;
  }
  EXPECT_FALSE(std::filesystem::exists(drive.path() / "OT"));
}

// A setting that does not read is named in the record; the lockout stays on.
TEST(ChallengeTally, ASettingThatDoesNotReadIsNamedAndTheLockoutStaysOn) {
  GateWorld world;
  SetWallClock wall;
  world.dir.Write("GATE.INI", "lockout = of\n");
  gate::CallRecord record = FlaggedCall(world, "9999\rn", wall);
  EXPECT_EQ(record.lockout_note,
            "GATE.INI line 1: lockout = of is not on or off; the default on is used");
  EXPECT_FALSE(record.tally_failed);
  EXPECT_TRUE(Has(world.dir.Read(kTallyPath), "failed account 4711 John Doe"));
}

// A lock written while the clock ran ten years ahead: once the clock is set
// right the caller is locked out for the lock's length from then, and
// challenged again after it, not ten years on.
TEST(ChallengeTally, ALockWrittenWhileTheClockRanAheadEndsItsLengthAfterTheClockIsSetRight) {
  constexpr std::int64_t kTenYears = 10 * 365 * 24 * 3600;
  constexpr std::int64_t kLockLength = 15 * 60;
  SetWallClock wall;
  fakes::TempDir drive;
  gate::Tally ahead;
  ahead.entries.push_back(
      {wall.now + kTenYears, gate::TallyKind::kLock, "", 1, 3, {"4711", "John Doe"}});
  drive.Write("OT/GATE/TALLY.DAT", gate::TallyText(ahead));
  {
    GateWorld world;
    ShareDrive(world, drive.path());
    gate::CallRecord record = FlaggedCall(world, "9999\rn", wall);
    EXPECT_EQ(record.rejected_at, gate::RejectedAt::kLockedOut);
    EXPECT_EQ(record.locked_until, gate::LockEndWords(wall.now + kLockLength, wall.now));
  }
  wall.now += kLockLength;
  GateWorld world;
  ShareDrive(world, drive.path());
  gate::CallRecord record = FlaggedCall(world, "9999\rn", wall);
  EXPECT_EQ(record.rejected_at, gate::RejectedAt::kAccount) << drive.Read("OT/GATE/TALLY.DAT");
}

}  // namespace
