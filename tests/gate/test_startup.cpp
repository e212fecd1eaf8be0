// Start-up: what the gate reads from the door file and its configuration,
// how it opens the line, and the quiet ending of every failure before the
// decision.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "gate/gate.h"
#include "gate_world.h"
#include "support/host_files.h"

namespace {

using gate_test::GateWorld;
using test_support::DoorInfoFile;

struct Reading {
  const char* name;
  std::string door_file;
  std::string config;
  std::int32_t speed;
  std::int16_t level;
  std::string account;
  std::string password;
  std::int16_t flagged;
};

class StartUpReadings : public testing::TestWithParam<Reading> {};

TEST_P(StartUpReadings, ReadsBothFilesAndOpensTheLineForARemoteCall) {
  const Reading& r = GetParam();
  GateWorld world;
  world.dir.Write("OTDOORS.DAT", r.door_file);
  world.dir.Write("SECURE.DAT", r.config);
  door::Door door(world.services);

  gate::CallRecord record;
  gate::StartedCall call = gate::StartUp(door, record);

  EXPECT_EQ(call.info.speed, r.speed);
  EXPECT_EQ(call.info.level, r.level);
  EXPECT_EQ(call.config.account, r.account);
  EXPECT_EQ(call.config.password, r.password);
  EXPECT_EQ(call.config.flagged_level, r.flagged);
  EXPECT_EQ(door.Baud, r.speed);
  EXPECT_EQ(door.Port, r.speed != 0 ? 2 : 0);
  EXPECT_EQ(world.line.opened, r.speed != 0);
  EXPECT_EQ(world.line.port, door.Port);
  EXPECT_EQ(world.line.baud, r.speed);
  EXPECT_EQ(world.line.data_bits, 8);
  EXPECT_EQ(world.line.parity, 0);
  EXPECT_EQ(world.line.handshake, 3);
  EXPECT_EQ(world.line.carrier_action, 1);
  EXPECT_EQ(door.InputFlags, door::kInputWipePreset);
  // Neither file stays open: SECURE.DAT is let go of as soon as it is read.
  EXPECT_EQ(world.files.OpenCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, StartUpReadings,
    testing::Values(
        Reading{"Usual", DoorInfoFile("2400", "20"), "1234,secret99,20\r\n", 2400, 20, "1234",
                "secret99", 20},
        Reading{"BlanksInsideTheNumber", DoorInfoFile("2 400", " 2 0 "), "1234,secret99,20\r\n",
                2400, 20, "1234", "secret99", 20},
        Reading{"RoundedHalfToEven", DoorInfoFile("2401.5", "20.5"), "1234,secret99,20\r\n", 2402,
                20, "1234", "secret99", 20},
        Reading{"LineFeedsOnly", DoorInfoFile("9600", "30", "\n"), "1234,secret99,30\n", 9600, 30,
                "1234", "secret99", 30},
        Reading{"NoNumberReadsZero", DoorInfoFile("local", "x"), "1234,secret99,0\r\n", 0, 0,
                "1234", "secret99", 0},
        Reading{"FewerThanFiveLines", "a\r\nb\r\nc\r\nd\r\n", "1234,secret99,20\r\n", 0, 0,
                "1234", "secret99", 20},
        Reading{"FewerThanElevenLines", "a\r\nb\r\nc\r\nd\r\n14400\r\nf\r\n",
                "1234,secret99,20\r\n", 14400, 0, "1234", "secret99", 20},
        Reading{"LinesAfterElevenIgnored", DoorInfoFile("2400", "20") + "99\r\n77\r\n",
                "1234,secret99,20\r\n", 2400, 20, "1234", "secret99", 20},
        Reading{"ConfigOnThreeLines", DoorInfoFile("2400", "20"), "1234\r\nsecret99\r\n20\r\n",
                2400, 20, "1234", "secret99", 20},
        Reading{"QuotedPasswordKeepsCommasAndBlanks", DoorInfoFile("2400", "20"),
                "  12 34  ,\" pass, word \",  20\r\n", 2400, 20, "12 34", " pass, word ", 20},
        Reading{"AnythingAfterTheThirdItemUnread", DoorInfoFile("2400", "20"),
                "1234,secret99,20,junk\r\nmore\r\n", 2400, 20, "1234", "secret99", 20},
        // The files hold decimal numbers: a hexadecimal or octal form is no
        // number and reads as 0, so "&H14" is not level 20.
        Reading{"HexadecimalSpeedIsNoNumber", DoorInfoFile("&H960", "20"), "1234,secret99,20\r\n",
                0, 20, "1234", "secret99", 20},
        Reading{"HexadecimalLevelIsNoNumber", DoorInfoFile("2400", "&H14"), "1234,secret99,20\r\n",
                2400, 0, "1234", "secret99", 20},
        Reading{"OctalFlaggedLevelIsNoNumber", DoorInfoFile("2400", "20"), "1234,secret99,&O24\r\n",
                2400, 20, "1234", "secret99", 0}),
    [](const testing::TestParamInfo<Reading>& info) { return info.param.name; });

struct QuietEnd {
  const char* name;
  std::optional<std::string> door_file;  // none: the file is missing
  std::optional<std::string> config;
  bool line_opened;
};

class QuietEnding : public testing::TestWithParam<QuietEnd> {};

// Every failure before the decision ends the run with exit code 0, nothing
// shown or sent, every file closed, and a line that was opened given back
// without a hang-up.
TEST_P(QuietEnding, EndsWithNothingShownOrSent) {
  const QuietEnd& q = GetParam();
  GateWorld world;
  if (q.door_file) world.dir.Write("OTDOORS.DAT", *q.door_file);
  if (q.config) world.dir.Write("SECURE.DAT", *q.config);

  EXPECT_EQ(world.Run(), 2) << "the gate could not run";

  EXPECT_EQ(world.line.sent, "");
  EXPECT_TRUE(world.ScreenBlank()) << world.ScreenText();
  EXPECT_EQ(world.line.opened, q.line_opened);
  EXPECT_EQ(world.line.closed, q.line_opened);
  EXPECT_FALSE(world.line.dtr_dropped);
  EXPECT_EQ(world.files.OpenCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, QuietEnding,
    testing::Values(
        QuietEnd{"DoorFileMissing", std::nullopt, "1234,secret99,20\r\n", false},
        QuietEnd{"LevelBeyondSixteenBitsInTheDoorFile", DoorInfoFile("2400", "40000"),
                 "1234,secret99,20\r\n", false},
        QuietEnd{"SpeedBeyondThirtyTwoBits", DoorInfoFile("3000000000", "20"),
                 "1234,secret99,20\r\n", false},
        QuietEnd{"ConfigMissing", DoorInfoFile("2400", "20"), std::nullopt, true},
        QuietEnd{"FlaggedLevelAbove32767", DoorInfoFile("2400", "20"), "1234,secret99,40000\r\n",
                 true},
        QuietEnd{"FewerThanThreeItems", DoorInfoFile("2400", "20"), "1234,secret99\r\n", true},
        QuietEnd{"EmptyConfig", DoorInfoFile("2400", "20"), "", true}),
    [](const testing::TestParamInfo<QuietEnd>& info) { return info.param.name; });

// The door file's names are DOS names: a host that writes them in lower case
// is served as well.
TEST(StartUp, FindsLowerCaseFileNames) {
  GateWorld world;
  world.dir.Write("otdoors.dat", DoorInfoFile("2400", "5"));
  world.dir.Write("secure.dat", gate_test::kConfig);
  EXPECT_EQ(world.Run(), 0);
  EXPECT_NE(world.line.sent.find("passing by"), std::string::npos);
}

}  // namespace
