#include "adapter/drop_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "adapter/line_plan.h"

namespace {

using adapter::CommType;
using adapter::DropFormat;
using adapter::DropInfo;
using adapter::LineFacts;
using adapter::LinePlan;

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

// A DOOR32.SYS of the usual eleven lines.
std::string Door32(const std::string& type, const std::string& handle, const std::string& speed,
                   const std::string& level, const std::string& eol = "\r\n") {
  const std::string lines[] = {type, handle, speed, "Host 1.0", "7", "Joe Caller", "joe",
                               level, "60", "1", "1"};
  std::string text;
  for (const std::string& line : lines) text += line + eol;
  return text;
}

// A DOOR.SYS with the port on line 1, the speed on 2, the name on 10, the
// level on 15 and the password on 14 (which the adapter must not copy).
std::string DoorSys(const std::string& port, const std::string& speed, const std::string& level,
                    const std::string& eol = "\r\n") {
  std::vector<std::string> lines = {port,  speed, "8", "1", speed, "Y", "N", "Y",
                                    "Y",   "Ann Other", "Town", "555", "555", "secret",
                                    level, "12",  "01/01/99", "3600", "60", "GR"};
  std::string text;
  for (const std::string& line : lines) text += line + eol;
  return text;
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
      {"door32 telnet CR LF", DropFormat::kDoor32, Door32("2", "5", "115200", "20"),
       CommType::kSocket, 5, 0, 115200, 20, "Joe Caller"},
      {"door32 telnet LF", DropFormat::kDoor32, Door32("2", "5", "0", "20", "\n"),
       CommType::kSocket, 5, 0, 0, 20, "Joe Caller"},
      {"door32 CR", DropFormat::kDoor32, Door32("1", "7", "9600", "-3", "\r"), CommType::kSerial,
       7, 0, 9600, -3, "Joe Caller"},
      {"door32 stdio host", DropFormat::kDoor32, Door32("0", "-1", "0", "100", "\n"),
       CommType::kLocal, -1, 0, 0, 100, "Joe Caller"},
      {"door32 garbage speed and handle", DropFormat::kDoor32, Door32("0", "x", "fast", "5"),
       CommType::kLocal, std::nullopt, 0, std::nullopt, 5, "Joe Caller"},
      {"door32 blanks around numbers", DropFormat::kDoor32,
       Door32(" 2 ", " 6", "38400 ", " 32767 ", "\n"), CommType::kSocket, 6, 0, 38400, 32767,
       "Joe Caller"},
      {"door.sys COM1:", DropFormat::kDoorSys, DoorSys("COM1:", "19200", "30"),
       CommType::kSerial, std::nullopt, 1, 19200, 30, "Ann Other"},
      {"door.sys com3 without colon, LF", DropFormat::kDoorSys, DoorSys("com3", "2400", "1", "\n"),
       CommType::kSerial, std::nullopt, 3, 2400, 1, "Ann Other"},
      {"door.sys COM0: local", DropFormat::kDoorSys, DoorSys("COM0:", "0", "255"),
       CommType::kLocal, std::nullopt, 0, 0, 255, "Ann Other"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto parsed = adapter::ParseDropFile(c.format, c.bytes);
    ASSERT_TRUE(parsed.ok()) << parsed.error;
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
      {"unknown comm type", DropFormat::kDoor32, Door32("3", "5", "0", "20"), "line 1"},
      {"telnet without handle", DropFormat::kDoor32, Door32("2", "", "0", "20"), "line 2"},
      {"telnet with handle -1", DropFormat::kDoor32, Door32("2", "-1", "0", "20"), "line 2"},
      {"door32 level missing", DropFormat::kDoor32, "2\n5\n38400\n", "line 8"},
      {"door32 level not a number", DropFormat::kDoor32, Door32("2", "5", "0", "high"), "line 8"},
      {"door32 level beyond 16 bits", DropFormat::kDoor32, Door32("2", "5", "0", "32768"),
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

// A drop file's values for PlanLine.
DropInfo Info(CommType type, std::optional<std::int64_t> handle, std::optional<std::int64_t> speed,
              int com_port = 0) {
  DropInfo info;
  info.comm_type = type;
  info.handle = handle;
  info.speed = speed;
  info.com_port = com_port;
  info.level = 20;
  return info;
}

TEST(PlanLine, ChoosesSpeedAndLineLinkForEveryKindOfCall) {
  LineFacts nothing;
  LineFacts socket;
  socket.handle_is_socket = true;
  LineFacts tty;
  tty.handle_is_tty = true;
  LineFacts pty_stdin;
  pty_stdin.stdin_pty = "/dev/pts/4";
  LineFacts usb_port;
  usb_port.port_link = "/dev/ttyUSB0";
  LineFacts relative_port;
  relative_port.port_link = "../ttyACM0";
  LineFacts stale_port;
  stale_port.port_link = "/proc/self/fd/5";
  LineFacts stale_com2;
  stale_com2.com2_link = "/dev/pts/9";
  LineFacts configured_com2;
  configured_com2.com2_link = "/dev/ttyUSB1";

  struct Case {
    const char* what;
    DropInfo info;
    LineFacts facts;
    std::int32_t speed;
    std::optional<std::string> target;
    bool remove_com2;
  };
  const Case cases[] = {
      {"socket", Info(CommType::kSocket, 5, 115200), socket, 115200, "/proc/self/fd/5", false},
      {"socket at speed 0", Info(CommType::kSocket, 0, 0), socket, 38400, "/proc/self/fd/0",
       false},
      {"socket without speed", Info(CommType::kSocket, 5, std::nullopt), socket, 38400,
       "/proc/self/fd/5", false},
      {"socket speed beyond 32 bits", Info(CommType::kSocket, 5, 5000000000), socket, 38400,
       "/proc/self/fd/5", false},
      {"stdio host on a pty", Info(CommType::kLocal, -1, 0), pty_stdin, 38400, "/dev/pts/4",
       false},
      {"stdio host keeps its speed", Info(CommType::kLocal, -1, 57600), pty_stdin, 57600,
       "/dev/pts/4", false},
      {"type 0, handle -1, no pty", Info(CommType::kLocal, -1, 38400), nothing, 0, std::nullopt,
       false},
      {"type 0, other handle, pty", Info(CommType::kLocal, 0, 38400), pty_stdin, 0, std::nullopt,
       false},
      {"local removes an earlier call's link", Info(CommType::kLocal, 0, 0), stale_com2, 0,
       std::nullopt, true},
      {"local keeps a configured com2", Info(CommType::kLocal, 0, 0), configured_com2, 0,
       std::nullopt, false},
      {"door.sys COM1: without link", Info(CommType::kSerial, std::nullopt, 19200, 1), nothing,
       19200, "/dev/ttyS0", false},
      {"door.sys COM4: without link", Info(CommType::kSerial, std::nullopt, 0, 4), nothing, 38400,
       "/dev/ttyS3", false},
      {"door.sys COM1: with link", Info(CommType::kSerial, std::nullopt, 19200, 1), usb_port,
       19200, "/dev/ttyUSB0", false},
      {"relative link kept as written", Info(CommType::kSerial, std::nullopt, 9600, 1),
       relative_port, 9600, "../ttyACM0", false},
      {"per-call link is no configured port", Info(CommType::kSerial, std::nullopt, 9600, 2),
       stale_port, 9600, "/dev/ttyS1", false},
      {"door32 serial on an open port", Info(CommType::kSerial, 7, 9600), tty, 9600,
       "/proc/self/fd/7", false},
      {"door32 serial, handle no tty", Info(CommType::kSerial, 7, 9600), nothing, 9600,
       "/dev/ttyS1", false},
      {"door32 serial, handle no tty, com2 set", Info(CommType::kSerial, 7, 9600), usb_port, 9600,
       "/dev/ttyUSB0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LinePlan plan = adapter::PlanLine(c.info, c.facts);
    ASSERT_TRUE(plan.ok()) << plan.error;
    EXPECT_EQ(plan.speed, c.speed);
    EXPECT_EQ(plan.level, 20);
    EXPECT_EQ(plan.com2_target, c.target);
    EXPECT_EQ(plan.remove_com2, c.remove_com2);
  }
}

TEST(PlanLine, RefusesASocketHandleThatIsNoOpenSocket) {
  LineFacts tty;
  tty.handle_is_tty = true;
  LinePlan plan = adapter::PlanLine(Info(CommType::kSocket, 5, 38400), tty);
  EXPECT_FALSE(plan.ok());
  EXPECT_NE(plan.error.find("descriptor 5"), std::string::npos) << plan.error;
  EXPECT_FALSE(plan.com2_target);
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
