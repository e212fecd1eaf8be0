#include "adapter/drop_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "adapter/line_plan.h"
#include "support/host_files.h"

namespace {

using adapter::CommType;
using adapter::DropCandidate;
using adapter::DropFormat;
using adapter::LinePlan;
using test_support::Door32Sys;
using test_support::DoorSys;

TEST(SplitLines, EndsLinesAtCrLfCrOrLf) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
      {"a\n\nb\n", {"a", "", "b"}},
      {"a\r\r\nb", {"a", "", "b"}},
      {"\n", {""}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(adapter::SplitLines(c.bytes), c.lines) << testing::PrintToString(c.bytes);
  }
}

TEST(LeadingInteger, ReadsSignAndDigitsAfterBlanks) {
  struct Case {
    std::string field;
    std::optional<std::int64_t> value;
  };
  const Case cases[] = {
      {"38400", 38400},     {"  \t20 ", 20},        {"-1", -1},          {"+7", 7},
      {"19200 BPS", 19200}, {"12abc", 12},          {"", std::nullopt},  {"abc", std::nullopt},
      {"-", std::nullopt},  {"- 5", std::nullopt},  {"999999999999999999", 999999999999999999},
      {"9999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(adapter::LeadingInteger(c.field), c.value) << '"' << c.field << '"';
  }
}

TEST(ParseDropFile, ReadsTheFieldsOfBothFormsWithAnyLineEnd) {
  struct Case {
    const char* what;
    DropFormat format;
    std::string bytes;
    CommType type;
    std::optional<std::int64_t> handle;
    int com_port;
    std::optional<std::int64_t> speed;
    std::int16_t level;
    std::string name;
  };
  const Case cases[] = {
      {"door32 telnet CR LF", DropFormat::kDoor32, Door32Sys("2", "5", "115200", "20"),
       CommType::kSocket, 5, 0, 115200, 20, "Joe Caller"},
      {"door32 telnet LF", DropFormat::kDoor32, Door32Sys("2", "5", "0", "20", "\n"),
       CommType::kSocket, 5, 0, 0, 20, "Joe Caller"},
      {"door32 CR", DropFormat::kDoor32, Door32Sys("1", "7", "9600", "-3", "\r"), CommType::kSerial,
       7, 0, 9600, -3, "Joe Caller"},
      {"door32 stdio host", DropFormat::kDoor32, Door32Sys("0", "-1", "0", "100", "\n"),
       CommType::kLocal, -1, 0, 0, 100, "Joe Caller"},
      {"door32 garbage speed and handle", DropFormat::kDoor32, Door32Sys("0", "x", "fast", "5"),
       CommType::kLocal, std::nullopt, 0, std::nullopt, 5, "Joe Caller"},
      {"door32 blanks around numbers", DropFormat::kDoor32,
       Door32Sys(" 2 ", " 6", "38400 ", " 32767 ", "\n"), CommType::kSocket, 6, 0, 38400, 32767,
       "Joe Caller"},
      {"door.sys COM1:", DropFormat::kDoorSys, DoorSys("COM1:", "19200", "30"),
       CommType::kSerial, std::nullopt, 1, 19200, 30, "Ann Other"},
      {"door.sys com3 without colon, LF", DropFormat::kDoorSys, DoorSys("com3", "2400", "1", "\n"),
       CommType::kSerial, std::nullopt, 3, 2400, 1, "Ann Other"},
      {"door.sys COM0: local", DropFormat::kDoorSys, DoorSys("COM0:", "0", "255"),
       CommType::kLocal, std::nullopt, 0, 0, 255, "Ann Other"},
      // Hosts that run doors on a pty write comm type 2 with no socket; the
      // descriptors, not the parser, tell what the line is.
      {"door32 telnet with handle -1", DropFormat::kDoor32, Door32Sys("2", "-1", "115200", "30"),
       CommType::kSocket, -1, 0, 115200, 30, "Joe Caller"},
      {"door32 telnet without handle", DropFormat::kDoor32, Door32Sys("2", "", "0", "20"),
       CommType::kSocket, std::nullopt, 0, 0, 20, "Joe Caller"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto parsed = adapter::ParseDropFile(c.format, c.bytes);
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    EXPECT_EQ(parsed.info.format, c.format);
    EXPECT_EQ(parsed.info.comm_type, c.type);
    EXPECT_EQ(parsed.info.handle, c.handle);
    EXPECT_EQ(parsed.info.com_port, c.com_port);
    EXPECT_EQ(parsed.info.speed, c.speed);
    EXPECT_EQ(parsed.info.level, c.level);
    EXPECT_EQ(parsed.info.caller_name, c.name);
  }
}

TEST(ParseDropFile, RefusesFilesItCannotUse) {
  struct Case {
    const char* what;
    DropFormat format;
    std::string bytes;
    std::string error_part;
  };
  const Case cases[] = {
      {"empty door32", DropFormat::kDoor32, "", "line 1"},
      {"unknown comm type", DropFormat::kDoor32, Door32Sys("3", "5", "0", "20"), "line 1"},
      {"door32 level missing", DropFormat::kDoor32, "2\n5\n38400\n", "line 8"},
      {"door32 level not a number", DropFormat::kDoor32, Door32Sys("2", "5", "0", "high"),
       "line 8"},
      {"door32 level beyond 16 bits", DropFormat::kDoor32, Door32Sys("2", "5", "0", "32768"),
       "line 8"},
      {"door.sys not a COM port", DropFormat::kDoorSys, DoorSys("LPT1:", "0", "20"), "line 1"},
      {"door.sys COM without number", DropFormat::kDoorSys, DoorSys("COM:", "0", "20"), "line 1"},
      {"door.sys level missing", DropFormat::kDoorSys, "COM1:\r\n2400\r\n", "line 15"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto parsed = adapter::ParseDropFile(c.format, c.bytes);
    EXPECT_FALSE(parsed.ok());
    EXPECT_NE(parsed.error.find(c.error_part), std::string::npos) << parsed.error;
    EXPECT_EQ(parsed.error.find('\n'), std::string::npos) << "one line";
  }
}

TEST(ParseDropFile, NameLosesControlBytesThatCouldEndALineOrTheFile) {
  auto parsed = adapter::ParseDropFile(DropFormat::kDoor32,
                                       "2\n5\n0\nHost\n1\n \x1bJoe\x1a\tCa\x7fller \n\n20\n");
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  EXPECT_EQ(parsed.info.caller_name, "JoeCaller");
}

TEST(DropFormat, KnownNamesInAnyCaseElseLineOneDecides) {
  EXPECT_EQ(adapter::DropFormatOfName("DOOR32.SYS"), DropFormat::kDoor32);
  EXPECT_EQ(adapter::DropFormatOfName("door32.sys"), DropFormat::kDoor32);
  EXPECT_EQ(adapter::DropFormatOfName("Door.Sys"), DropFormat::kDoorSys);
  EXPECT_EQ(adapter::DropFormatOfName("dorinfo1.def"), std::nullopt);
  EXPECT_EQ(adapter::DropFormatOfName("DOOR32.SYS.bak"), std::nullopt);
  EXPECT_EQ(adapter::DropFormatOfName("DOOR.SY"), std::nullopt);

  EXPECT_EQ(adapter::DropFormatOfBytes(DoorSys("COM1:", "2400", "20")), DropFormat::kDoorSys);
  EXPECT_EQ(adapter::DropFormatOfBytes(" com0:\n"), DropFormat::kDoorSys);
  EXPECT_EQ(adapter::DropFormatOfBytes(Door32Sys("2", "-1", "0", "20")), DropFormat::kDoor32);
  EXPECT_EQ(adapter::DropFormatOfBytes(""), DropFormat::kDoor32);
}

TEST(NewestDropFile, NeverAnOlderFileOverANewerOne) {
  constexpr std::int64_t kDay = 86400LL * 1000000000;
  constexpr std::int64_t kNow = 1700000000LL * 1000000000;
  struct Case {
    const char* what;
    std::vector<DropCandidate> candidates;
    std::optional<std::size_t> chosen;
  };
  const Case cases[] = {
      {"none", {}, std::nullopt},
      {"one", {{"door32.sys", DropFormat::kDoor32, kNow}}, 0},
      {"another door's DOOR32.SYS, days old, beside a fresh DOOR.SYS",
       {{"DOOR32.SYS", DropFormat::kDoor32, kNow - 3 * kDay},
        {"DOOR.SYS", DropFormat::kDoorSys, kNow}},
       1},
      {"a fresh DOOR32.SYS beside an old DOOR.SYS",
       {{"DOOR.SYS", DropFormat::kDoorSys, kNow - kDay}, {"DOOR32.SYS", DropFormat::kDoor32, kNow}},
       1},
      {"a nanosecond newer still wins",
       {{"door32.sys", DropFormat::kDoor32, kNow}, {"door.sys", DropFormat::kDoorSys, kNow + 1}},
       1},
      {"the same time: DOOR32.SYS",
       {{"door.sys", DropFormat::kDoorSys, kNow}, {"door32.sys", DropFormat::kDoor32, kNow}},
       1},
      {"two letter cases of one name, the older first",
       {{"DOOR32.SYS", DropFormat::kDoor32, kNow - kDay},
        {"door32.sys", DropFormat::kDoor32, kNow}},
       1},
      {"two letter cases at the same time: the lower name",
       {{"door32.sys", DropFormat::kDoor32, kNow}, {"DOOR32.SYS", DropFormat::kDoor32, kNow}},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(adapter::NewestDropFile(c.candidates), c.chosen);
  }
}

TEST(DoorInfoText, ElevenCrLfLinesWithSpeedOnFiveAndLevelOnEleven) {
  LinePlan plan;
  plan.speed = 38400;
  plan.level = -5;
  EXPECT_EQ(adapter::DoorInfoText(plan, "Joe Caller"),
            "Joe Caller\r\n\r\n\r\n\r\n38400\r\n\r\n\r\n\r\n\r\n\r\n-5\r\n");
  plan.speed = 0;
  plan.level = 0;
  EXPECT_EQ(adapter::DoorInfoText(plan, ""), "\r\n\r\n\r\n\r\n0\r\n\r\n\r\n\r\n\r\n\r\n0\r\n");
}

}  // namespace
