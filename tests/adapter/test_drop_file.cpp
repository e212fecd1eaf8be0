// The drop-file readers over the files as Linux BBS hosts write them: every
// form's fields, the line ends, what is refused, and the door file written
// from them.

#include "adapter/drop_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "adapter/caller_identity.h"
#include "adapter/line_plan.h"
#include "support/host_files.h"

namespace {

using adapter::CommType;
using adapter::DropFormat;
using adapter::LinePlan;
using test_support::ChainTxt;
using test_support::Door32Sys;
using test_support::DoorSys;
using test_support::DorInfo1Def;

// `text` with the first `from` replaced by `to`.
std::string With(std::string text, const std::string& from, const std::string& to) {
  // Where `from` does not occur, the text comes back unchanged and nothing fails, so a caller has
  // to pass a string that the builder really writes, or its row tests the plain file.
  std::size_t at = text.find(from);
  // Just the first match is replaced, and the new text may have another length. Callers add
  // neighbouring line ends to `from` when a short value such as 1 or 7 could also match earlier in
  // the file.
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// LF is what ends a line; a CR belongs to the line end when it stands directly before that LF and
// is otherwise part of the field. The readers find fields by line number, so one extra split would
// move each later field.
TEST(SplitLines, EndsLinesAtCrLfOrLfAndKeepsALoneCr) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  // "a\r\r\nb" gives "a\r" and "b": one CR goes with the LF and the other stays. A final LF opens
  // no further line, so "a\n\nb\n" is three lines, "\n" is one empty line and empty input is none.
  const Case cases[] = {
      {"a\r\nb\nc", {"a", "b", "c"}},
      {"a\n\nb\n", {"a", "", "b"}},
      {"a\rb\nc", {"a\rb", "c"}},
      {"a\r\r\nb", {"a\r", "b"}},
      {"a\r", {"a\r"}},
      {"\n", {""}},
      {"", {}},
  };
  for (const Case& c : cases) {
    // PrintToString escapes control bytes, so a failure shows where the CR and LF stood.
    EXPECT_EQ(adapter::SplitLines(c.bytes), c.lines) << testing::PrintToString(c.bytes);
  }
}

// Reading stops at the first byte that is no digit, so "19200 BPS" gives 19200. A sign has to
// touch its digits: "-1" is a number, "- 5" is not.
TEST(LeadingInteger, ReadsSignAndDigitsAfterBlanks) {
  struct Case {
    std::string field;
    std::optional<std::int64_t> value;
  };
  // The last two rows bracket the overflow rule: eighteen nines fit in int64, whose maximum is
  // 9223372036854775807, and nineteen do not. The result is then nullopt, not a clamped or wrapped
  // number.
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

// Each form as the hosts that write it lay it out.
TEST(ParseDropFile, ReadsTheFieldsOfEveryFormAsHostsWriteThem) {
  struct Case {
    const char* what;
    DropFormat format;
    std::string bytes;
    CommType type;
    // A handle of -1 is kept as -1 and differs from nullopt, which stands for a line without a
    // number and for the forms that carry no handle.
    std::optional<std::int64_t> handle;
    // The N of COMN, and 0 for a local call. DOOR32.SYS names no COM port, so it gives 0 even for
    // a serial call.
    int com_port;
    // 0 and nullopt are different results: 0 was written in the file, nullopt means that no number
    // could be read, as with "fast". The line plan reports the two differently.
    std::optional<std::int64_t> speed;
    // The level has to fit 16 bits. 32767 is read here, and 32768 is refused in
    // RefusesFilesItCannotUse.
    std::int16_t level;
    std::string name;
    std::optional<std::string> board;
  };
  const std::optional<std::string> kNoBoard;
  // DOOR32.SYS comm types 0, 1 and 2 become local, serial and socket. In the other forms the port
  // decides: COM0 is local and a higher number is serial, while CHAIN.TXT has a remote flag, where
  // 1 gives serial on COM1 and 0 gives local. A bad handle or speed does not refuse the file; it
  // leaves that field empty, and the rest is still read.
  const Case cases[] = {
      {"door32 telnet CR LF", DropFormat::kDoor32, Door32Sys("2", "5", "115200", "20"),
       CommType::kSocket, 5, 0, 115200, 20, "Joe Caller", kNoBoard},
      {"door32 telnet LF", DropFormat::kDoor32, Door32Sys("2", "5", "0", "20", "\n"),
       CommType::kSocket, 5, 0, 0, 20, "Joe Caller", kNoBoard},
      {"door32 serial", DropFormat::kDoor32, Door32Sys("1", "7", "9600", "-3"), CommType::kSerial,
       7, 0, 9600, -3, "Joe Caller", kNoBoard},
      {"door32 stdio host", DropFormat::kDoor32, Door32Sys("0", "-1", "0", "100", "\n"),
       CommType::kLocal, -1, 0, 0, 100, "Joe Caller", kNoBoard},
      {"door32 garbage speed and handle", DropFormat::kDoor32, Door32Sys("0", "x", "fast", "5"),
       CommType::kLocal, std::nullopt, 0, std::nullopt, 5, "Joe Caller", kNoBoard},
      {"door32 blanks around numbers", DropFormat::kDoor32,
       Door32Sys(" 2 ", " 6", "38400 ", " 32767 ", "\n"), CommType::kSocket, 6, 0, 38400, 32767,
       "Joe Caller", kNoBoard},
      {"door.sys COM1:", DropFormat::kDoorSys, DoorSys("COM1:", "19200", "30"),
       CommType::kSerial, std::nullopt, 1, 19200, 30, "Ann Other", kNoBoard},
      {"door.sys com3 without colon, LF", DropFormat::kDoorSys, DoorSys("com3", "2400", "1", "\n"),
       CommType::kSerial, std::nullopt, 3, 2400, 1, "Ann Other", kNoBoard},
      {"door.sys COM0: local", DropFormat::kDoorSys, DoorSys("COM0:", "0", "255"),
       CommType::kLocal, std::nullopt, 0, 0, 255, "Ann Other", kNoBoard},
      // Hosts that run doors on a pty write comm type 2 with no socket; the
      // descriptors, not the parser, tell what the line is.
      {"door32 telnet with handle -1", DropFormat::kDoor32, Door32Sys("2", "-1", "115200", "30"),
       CommType::kSocket, -1, 0, 115200, 30, "Joe Caller", kNoBoard},
      {"door32 telnet without handle", DropFormat::kDoor32, Door32Sys("2", "", "0", "20"),
       CommType::kSocket, std::nullopt, 0, 0, 20, "Joe Caller", kNoBoard},
      {"Magicka dorinfo1.def, CR LF", DropFormat::kDorInfo, DorInfo1Def("20"), CommType::kSerial,
       std::nullopt, 1, 38400, 20, "JOE CALLER", "Host BBS"},
      {"Synchronet DORINFO1.DEF of a local caller, LF", DropFormat::kDorInfo,
       DorInfo1Def("90", "\n", "COM0", "Vertrauen"), CommType::kLocal, std::nullopt, 0, 38400, 90,
       "JOE CALLER", "Vertrauen"},
      {"WWIV CHAIN.TXT of a remote caller", DropFormat::kChainTxt, ChainTxt("1", "20"),
       CommType::kSerial, std::nullopt, 1, 38400, 20, "Joe Caller", "WWIV Board"},
      {"WWIV CHAIN.TXT of a local caller: speed KB", DropFormat::kChainTxt, ChainTxt("0", "255"),
       CommType::kLocal, std::nullopt, 0, std::nullopt, 255, "Joe Caller", "WWIV Board"},
      // DOOR32.SYS line 4 is the host software, which most hosts fill with
      // their own name; ENiGMA½ puts its board's name there, and nothing in
      // the file tells it from another host's. No board is taken from it.
      {"Synchronet DOOR32.SYS", DropFormat::kDoor32,
       Door32Sys("0", "-1", "38400", "20", "\n", "Synchronet BBS for Linux  Version 3.22"),
       CommType::kLocal, -1, 0, 38400, 20, "Joe Caller", kNoBoard},
      {"WWIV door32.sys", DropFormat::kDoor32, Door32Sys("0", "6", "38400", "20", "\n", "WWIV"),
       CommType::kLocal, 6, 0, 38400, 20, "Joe Caller", kNoBoard},
      {"Magicka door32.sys", DropFormat::kDoor32,
       Door32Sys("2", "6", "38400", "20", "\r\n", "Magicka 0.9"), CommType::kSocket, 6, 0, 38400,
       20, "Joe Caller", kNoBoard},
      {"ENiGMA½ door32.sys with its board's name", DropFormat::kDoor32,
       Door32Sys("2", "-1", "115200", "30", "\r\n", "The Dark Side"), CommType::kSocket, -1, 0,
       115200, 30, "Joe Caller", kNoBoard},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto parsed = adapter::ParseDropFile(c.format, c.bytes);
    // Stops the test at a refused file, since the fields read below mean nothing without a
    // successful parse.
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    EXPECT_EQ(parsed.info.format, c.format);
    EXPECT_EQ(parsed.info.comm_type, c.type);
    EXPECT_EQ(parsed.info.handle, c.handle);
    EXPECT_EQ(parsed.info.com_port, c.com_port);
    EXPECT_EQ(parsed.info.speed, c.speed);
    EXPECT_EQ(parsed.info.level, c.level);
    EXPECT_EQ(parsed.info.caller_name, c.name);
    EXPECT_EQ(parsed.info.board_name, c.board);
    // Ties the parser to the writer: a board file comes out exactly for the rows where the parser
    // found a board name.
    EXPECT_EQ(adapter::CallBoardText(parsed.info).has_value(), c.board.has_value());
  }
}

// A CR typed into a field the caller chose (a town, a name, a password) is no
// line end: every later line stays where the host wrote it. Each file below
// has a caller-chosen line holding 100 just before the level line, which a
// shift of one would read as the level.
TEST(ParseDropFile, ALoneCrInAFieldShiftsNoLine) {
  struct Case {
    const char* what;
    DropFormat format;
    std::string bytes;
  };
  const Case cases[] = {
      {"DOOR.SYS, CR in the town, password 100", DropFormat::kDoorSys,
       With(DoorSys("COM1:", "38400", "20", "\r\n", "100"), "Town", "Town\r")},
      {"DOOR.SYS with LF, CR inside the town", DropFormat::kDoorSys,
       With(DoorSys("COM1:", "38400", "20", "\n", "100"), "Town", "To\rwn")},
      {"DOOR32.SYS, CR in the real name, alias 100", DropFormat::kDoor32,
       With(With(Door32Sys("2", "5", "38400", "20"), "Joe Caller", "Joe\rCaller"), "joe", "100")},
      {"DORINFO1.DEF, CR in the town, emulation 100", DropFormat::kDorInfo,
       With(With(DorInfo1Def("20"), "Somewhere", "Some\rwhere"), "\r\n1\r\n20", "\r\n100\r\n20")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto parsed = adapter::ParseDropFile(c.format, c.bytes);
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    EXPECT_EQ(parsed.info.level, 20);
  }
  // Index 2 is the DOOR32.SYS row, the one whose CR sits in the name that gets read. A row added
  // above it has to move this index.
  auto door32 = adapter::ParseDropFile(DropFormat::kDoor32, cases[2].bytes);
  EXPECT_EQ(door32.info.caller_name, "JoeCaller") << "the CR is left out of the name";
}

TEST(ParseDropFile, RefusesFilesItCannotUse) {
  struct Case {
    const char* what;
    DropFormat format;
    std::string bytes;
    // The part of the message that names the line at fault, counted from 1. Matching just this
    // part leaves the rest of the wording free to change.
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
      {"CR-only line ends are one line: no level", DropFormat::kDoorSys,
       With(DoorSys("COM1:", "2400", "20", "\r"), "COM1:\r", "COM1:\n"), "line 15"},
      {"dorinfo no port on line 4", DropFormat::kDorInfo, DorInfo1Def("20", "\r\n", "TCP"),
       "line 4"},
      {"dorinfo level missing", DropFormat::kDorInfo, "BBS\nA\nB\nCOM1\n", "line 11"},
      {"chain.txt neither remote nor local", DropFormat::kChainTxt, ChainTxt("2", "20"),
       "line 15"},
      {"chain.txt level not a number", DropFormat::kChainTxt, ChainTxt("1", "SL"), "line 11"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto parsed = adapter::ParseDropFile(c.format, c.bytes);
    EXPECT_FALSE(parsed.ok());
    EXPECT_NE(parsed.error.find(c.error_part), std::string::npos) << parsed.error;
    // A line end in the message would break the single line the adapter says it on.
    EXPECT_EQ(parsed.error.find('\n'), std::string::npos) << "one line";
  }
}

TEST(ParseDropFile, NameLosesControlBytesThatCouldEndALineOrTheFile) {
  auto parsed = adapter::ParseDropFile(DropFormat::kDoor32,
                                       "2\n5\n0\nHost\n1\n \x1bJoe\x1a\tCa\x7fller \n\n20\n");
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  // The tab is removed and not turned into a blank, so the two halves of the name join.
  EXPECT_EQ(parsed.info.caller_name, "JoeCaller");
  EXPECT_EQ(parsed.info.host_software, "Host");
}

// The user's number comes from the line each form keeps it on: DOOR32.SYS
// 5, DOOR.SYS 26 (the user's record number), CHAIN.TXT 1; DORINFO1.DEF has
// none, and a host's -1 or a line without a number is none either.
TEST(ParseDropFile, TheUsersNumberFromTheLineOfItsForm) {
  struct Case {
    const char* what;
    DropFormat format;
    std::string bytes;
    std::optional<std::int64_t> number;
  };
  // The edits search for "\r\n7\r\n", a whole line holding just 7, so no 7 inside another field
  // can be hit. A number that cannot be read leaves the file usable; only user_number is empty.
  const Case cases[] = {
      {"door32", DropFormat::kDoor32, Door32Sys("2", "5", "38400", "20"), 7},
      {"door32 without a record", DropFormat::kDoor32,
       With(Door32Sys("2", "5", "38400", "20"), "\r\n7\r\n", "\r\n-1\r\n"), std::nullopt},
      {"door32 record not a number", DropFormat::kDoor32,
       With(Door32Sys("2", "5", "38400", "20"), "\r\n7\r\n", "\r\nguest\r\n"), std::nullopt},
      {"door.sys", DropFormat::kDoorSys, DoorSys("COM1:", "38400", "20"), 7},
      {"dorinfo1.def", DropFormat::kDorInfo, DorInfo1Def("20"), std::nullopt},
      {"chain.txt", DropFormat::kChainTxt, ChainTxt("1", "20"), 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto parsed = adapter::ParseDropFile(c.format, c.bytes);
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    EXPECT_EQ(parsed.info.user_number, c.number);
  }
}

// OTCALLER.DAT keeps to its two lines whatever a drop file's fields hold:
// the name loses control bytes and codes and is cut at 40 bytes.
TEST(CallerIdentityFile, TwoLinesWhateverTheFieldsHold) {
  auto door32 = adapter::ParseDropFile(DropFormat::kDoor32, Door32Sys("2", "5", "38400", "20"));
  EXPECT_EQ(adapter::CallerIdentityFile(door32.info), "7\r\nJoe Caller\r\n");
  auto dorinfo = adapter::ParseDropFile(DropFormat::kDorInfo, DorInfo1Def("20"));
  EXPECT_EQ(adapter::CallerIdentityFile(dorinfo.info), "\r\nJOE CALLER\r\n");
  // Holds an escape sequence, a lone CR, both code marks (~ and `) and the DOS end-of-file byte,
  // then enough filler to pass the length limit.
  std::string hostile = "\x1b[2J~9Joe\rCaller`M\x1a" + std::string(100, 'x');
  auto long_name = adapter::ParseDropFile(
      DropFormat::kDoor32, With(Door32Sys("2", "5", "38400", "20"), "Joe Caller", hostile));
  ASSERT_TRUE(long_name.ok()) << long_name.error;
  // Just the control bytes and the marks go; what followed them stays, as in "[2J" and "9". The
  // cut comes after the cleaning: "[2J9JoeCallerM" is 14 bytes, and 26 of the hundred x fill it up
  // to 40.
  std::string expected_name = std::string("[2J9JoeCallerM") + std::string(26, 'x');
  EXPECT_EQ(adapter::CallerIdentityFile(long_name.info), "7\r\n" + expected_name + "\r\n");
}

TEST(DropFormat, KnownNamesInAnyCaseElseLineOneDecides) {
  struct Case {
    const char* name;
    std::optional<DropFormat> format;
  };
  // Between DORINFO and .DEF exactly one letter or digit is accepted: 3 and A pass, while nothing,
  // "12" and "_" do not. The whole name has to match, so a .bak suffix or a missing last letter
  // gives nullopt.
  const Case cases[] = {
      {"DOOR32.SYS", DropFormat::kDoor32},    {"door32.sys", DropFormat::kDoor32},
      {"Door.Sys", DropFormat::kDoorSys},     {"dorinfo1.def", DropFormat::kDorInfo},
      {"DORINFO3.DEF", DropFormat::kDorInfo}, {"DORINFOA.DEF", DropFormat::kDorInfo},
      {"CHAIN.TXT", DropFormat::kChainTxt},   {"chain.txt", DropFormat::kChainTxt},
      {"DORINFO.DEF", std::nullopt},          {"DORINFO12.DEF", std::nullopt},
      {"DORINFO_.DEF", std::nullopt},         {"DOOR32.SYS.bak", std::nullopt},
      {"DOOR.SY", std::nullopt},              {"CHAIN.TX", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(adapter::DropFormatOfName(c.name), c.format) << c.name;
  }

  // By content, a first line that starts with COM means DOOR.SYS, in any letter case and after
  // leading blanks; the other inputs here come out as DOOR32.SYS.
  EXPECT_EQ(adapter::DropFormatOfBytes(DoorSys("COM1:", "2400", "20")), DropFormat::kDoorSys);
  EXPECT_EQ(adapter::DropFormatOfBytes(" com0:\n"), DropFormat::kDoorSys);
  EXPECT_EQ(adapter::DropFormatOfBytes(Door32Sys("2", "-1", "0", "20")), DropFormat::kDoor32);
  EXPECT_EQ(adapter::DropFormatOfBytes(""), DropFormat::kDoor32);
}

TEST(DoorInfoText, ElevenCrLfLinesWithSpeedOnFiveAndLevelOnEleven) {
  LinePlan plan;
  plan.speed = 38400;
  plan.level = -5;
  adapter::DropInfo info;
  info.caller_name = "Joe Caller";
  EXPECT_EQ(adapter::DoorInfoText(plan, info),
            "Joe Caller\r\n\r\n\r\n\r\n38400\r\n\r\n\r\n\r\n\r\n\r\n-5\r\n");
  // Zero is written as the digit 0 and not as an empty line, also when there is no caller name.
  plan.speed = 0;
  plan.level = 0;
  EXPECT_EQ(adapter::DoorInfoText(plan, adapter::DropInfo{}),
            "\r\n\r\n\r\n\r\n0\r\n\r\n\r\n\r\n\r\n\r\n0\r\n");
}

// A drop file that names the board gives the call's board file, cleaned as
// the gate's screen needs it: no codes of coded text, no control bytes, no
// blanks at the ends, at most 60 characters; the door file stays as it was,
// its line 2 empty.
TEST(CallBoardText, TheBoardsNameIsCleanedAndTheDoorFileKeepsNone) {
  struct Case {
    const char* what;
    std::optional<std::string> board;
    // The whole text of the board file, or nullopt for no file. A name that cleans down to nothing
    // counts as no name and does not give an empty line.
    std::optional<std::string> file;
  };
  // The marks ~ and ` and the ESC byte are dropped, but the characters after them stay, and the
  // blanks are trimmed at the ends: " ~9The `4Dark" begins as "9The 4Dark". The 60 counts the name
  // without its CR LF.
  const Case cases[] = {
      {"as written", "Host BBS", "Host BBS\r\n"},
      {"colour codes and an escape left out", " ~9The `4Dark\x1b[2J Side ",
       "9The 4Dark[2J Side\r\n"},
      {"cut to 60", std::string(70, 'x'), std::string(60, 'x') + "\r\n"},
      {"nothing left", "\x1b~`", std::nullopt},
      {"no board named", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    adapter::DropInfo info;
    info.board_name = c.board;
    EXPECT_EQ(adapter::CallBoardText(info), c.file);
    std::vector<std::string> lines = adapter::SplitLines(adapter::DoorInfoText(LinePlan{}, info));
    // Has to stop here on a short result, as the next line indexes it.
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[1], "");
  }
}

}  // namespace
