// Coded output on both screens: each element as the caller's ANSI text and as
// the local screen's operation, the writing directions, the selection and
// pause waits, the carrier lost halfway, and runs of coded text that come out
// as the same elements printed one at a time.

#include "format1/print_coded.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fakes/fake_platform.h"
#include "platform/base/failure.h"

namespace {

using std::string_literals::operator""s;

// PC colour attributes of the screen model: bits 0-3 foreground, 4-6 background, 7 blinking.
constexpr std::uint8_t kLightBlueOnBlack = 0x09;
constexpr std::uint8_t kRedOnBlack = 0x04;
constexpr std::uint8_t kYellowOnBlack = 0x0E;
constexpr std::uint8_t kWhiteOnBlack = 0x0F;
constexpr std::uint8_t kGreyOnBlack = 0x07;
constexpr std::uint8_t kBlinkingYellowOnBlue = 0x80 | 0x10 | 0x0E;

// The locate code for a row and a column given as character codes.
std::string LocateCode(int row, int col) {
  return "~L"s + static_cast<char>(row) + static_cast<char>(col);
}

// A door with its defaults over an open fake line on COM2.
class PrintCodedTest : public ::testing::Test {
 protected:
  PrintCodedTest() {
    door::InitDoor(world.door);
    fakes::OpenCallerLine(world);
  }

  std::int16_t Print(std::string_view text, std::int16_t count = 0) {
    return door::PrintCoded(world.door, text, count);
  }

  // Rows 1-25 of the local screen, trailing blanks dropped.
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    for (int row = 1; row <= platform::kScreenRows; ++row) rows.push_back(world.screen().RowText(row));
    return rows;
  }

  std::pair<int, int> Cursor() { return {world.console.CursorRow(), world.console.CursorCol()}; }

  fakes::FakeWorld world;
};

enum class Mode { kAnsi, kPlain, kNoRemote, kRaw, kRawNoRemote };

struct BothScreens {
  const char* name;
  std::string text;
  std::int16_t count;
  Mode mode;
  std::string sent;
  std::vector<std::string> rows;  // from row 1; every other row stays blank
  std::pair<int, int> cursor;
};

TEST_F(PrintCodedTest, ShowsAndSendsEachElement) {
  const BothScreens cases[] = {
      {"worked example", "~9Account Number~e: ~f", 0, Mode::kAnsi,
       "\x1b[0;1;34;40mAccount Number\x1b[0;1;33;40m: \x1b[0;1;37;40m", {"Account Number:"}, {1, 17}},
      {"empty text", "", 0, Mode::kAnsi, "", {}, {1, 1}},
      {"empty text, count 1", "", 1, Mode::kAnsi, "\r\n", {}, {2, 1}},
      {"count 2 appends two newlines", "X", 2, Mode::kAnsi, "X\r\n\r\n", {"X"}, {3, 1}},
      {"count -1 puts two newlines in front", "X", -1, Mode::kAnsi, "\r\n\r\nX", {"", "", "X"}, {3, 2}},
      {"two tildes", "~~A", 0, Mode::kAnsi, "~A", {"~A"}, {1, 3}},
      {"pending tilde survives a colour code", "~~~4A", 0, Mode::kAnsi, "\x1b[0;31;40m~A", {"~A"}, {1, 3}},
      {"pending tilde is forgotten at the end", "ab~~", 0, Mode::kAnsi, "ab", {"ab"}, {1, 3}},
      {"direction 9 means 1", "~#3~#9AB", 0, Mode::kAnsi, "AB", {"AB"}, {1, 3}},
      {"direction letter means 1", "~#3~#xAB", 0, Mode::kAnsi, "AB", {"AB"}, {1, 3}},
      {"right to left", LocateCode(5, 10) + "~#3abc", 0, Mode::kAnsi,
       "\x1b[5;10Ha\b\bb\b\bc\b\b", {"", "", "", "", "       cba"}, {5, 7}},
      {"locate off the local screen", LocateCode(10, 90) + "X", 0, Mode::kAnsi, "\x1b[10;90HX", {"X"}, {1, 2}},
      {"locate on the screen", LocateCode(3, 4) + "X", 0, Mode::kAnsi, "\x1b[3;4HX", {"", "", "   X"}, {3, 5}},
      {"locate row 0 stays put locally", LocateCode(0, 4) + "X", 0, Mode::kAnsi, "\x1b[0;4HX", {"X"}, {1, 2}},
      {"locate with one character left", "~LA", 0, Mode::kAnsi, "A", {"A"}, {1, 2}},
      {"locate with a tilde left", "a~L~", 0, Mode::kAnsi, "a", {"a"}, {1, 2}},
      {"tilde cut short", "ab~", 0, Mode::kAnsi, "ab", {"ab"}, {1, 3}},
      {"direction code cut short", "ab~#", 0, Mode::kAnsi, "ab", {"ab"}, {1, 3}},
      {"blanks code cut short", "ab~S", 0, Mode::kAnsi, "ab", {"ab"}, {1, 3}},
      {"locate cut short", "ab~L", 0, Mode::kAnsi, "ab", {"ab"}, {1, 3}},
      {"grave cut short", "ab`", 0, Mode::kAnsi, "ab", {"ab"}, {1, 3}},
      {"colour pair cut short", "ab`9", 0, Mode::kAnsi, "ab", {"ab"}, {1, 3}},
      {"a trailing tilde meets the added newline code", "ab~", 1, Mode::kAnsi, "ab~N", {"ab~N"}, {1, 5}},
      {"blanks", "~S\x03x", 0, Mode::kAnsi, "   x", {"   x"}, {1, 5}},
      {"no blanks", "~S\x00x"s, 0, Mode::kAnsi, "x", {"x"}, {1, 2}},
      {"erase left", "ab~{c", 0, Mode::kAnsi, "ab\b \bc", {"ac"}, {1, 3}},
      {"erase left in column 1", "~{a", 0, Mode::kAnsi, "\b \ba", {"a"}, {1, 2}},
      {"left", "ab~<c", 0, Mode::kAnsi, "ab\bc", {"ac"}, {1, 3}},
      {"left in column 1", "~<a", 0, Mode::kAnsi, "\ba", {"a"}, {1, 2}},
      {"new line", "one~Ntwo", 0, Mode::kAnsi, "one\r\ntwo", {"one", "two"}, {2, 4}},
      {"clear", "abc~Zd", 0, Mode::kAnsi, "abc\x1b[2J\x1b[Hd", {"d"}, {1, 2}},
      {"unknown codes do nothing", "a~Q~g~ b", 0, Mode::kAnsi, "ab", {"ab"}, {1, 3}},
      {"bell", "`MX", 0, Mode::kAnsi, "\a\a\aX", {"X"}, {1, 2}},
      {"blinking colour pair", "`9EX", 0, Mode::kAnsi, "\x1b[0;1;5;33;44mX", {"X"}, {1, 2}},
      {"colour pair of no digits", "`xyX", 0, Mode::kAnsi, "\x1b[0;30;40mX", {"X"}, {1, 2}},
      {"plain mode", "~9A" + LocateCode(5, 10) + "B~ZC`M`1FD~#3E", 0, Mode::kPlain,
       "AB\r\n\r\n\r\nC\a\a\aDE", {"CDE"}, {1, 2}},
      {"plain mode locates and steps locally", LocateCode(5, 10) + "~#3ab", 0, Mode::kPlain, "ab",
       {"", "", "", "", "        ba"}, {5, 8}},
      {"bit 4 sends nothing", "~9Hi~N`M" + LocateCode(3, 3) + "x~Z", 0, Mode::kNoRemote, "", {}, {1, 1}},
      {"bit 4 still shows", "~9Hi~N`9Eyo", 1, Mode::kNoRemote, "", {"Hi", "yo"}, {3, 1}},
      {"raw remote sends the text once", "~9Hi`M~#3", 1, Mode::kRaw, "~9Hi`M~#3~N", {"Hi"}, {2, 1}},
      {"raw remote also with bit 4", "~9Hi", -1, Mode::kRawNoRemote, "~N~N~9Hi", {"", "", "Hi"}, {3, 3}},
  };
  for (const BothScreens& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::FakeWorld& w = world;
    w.line.sent.clear();
    w.console.SetColors(7, 0);
    w.console.Clear();
    door::InitDoor(w.door);
    w.door.Port = 2;
    w.door.Direction = 1;
    w.door.AnsiMode = c.mode == Mode::kPlain ? 0 : 1;
    if (c.mode == Mode::kNoRemote || c.mode == Mode::kRawNoRemote) w.door.InputFlags = door::kInputNoRemote;
    if (c.mode == Mode::kRaw || c.mode == Mode::kRawNoRemote) w.door.RawRemote = 1;

    EXPECT_EQ(Print(c.text, c.count), c.count);
    EXPECT_EQ(w.line.sent, c.sent);
    std::vector<std::string> rows = c.rows;
    rows.resize(platform::kScreenRows);
    EXPECT_EQ(Rows(), rows);
    EXPECT_EQ(Cursor(), c.cursor);
    EXPECT_EQ(w.door.AbortWord, 0);
  }
}

TEST_F(PrintCodedTest, WorkedExampleColoursBothScreensInOneWrite) {
  Print("~9Account Number~e: ~f");
  EXPECT_EQ(world.line.send_calls, 1);
  const platform::ScreenModel& screen = world.screen();
  for (int col = 1; col <= 14; ++col) EXPECT_EQ(screen.At(1, col).attr, kLightBlueOnBlack) << col;
  EXPECT_EQ(screen.At(1, 15).attr, kYellowOnBlack);
  EXPECT_EQ(screen.At(1, 16).attr, kYellowOnBlack);
  EXPECT_EQ(screen.CurrentAttr(), kWhiteOnBlack);
}

TEST_F(PrintCodedTest, ColourCodesOnTheLocalScreen) {
  struct Case {
    const char* text;
    std::int16_t local_color;
    std::uint8_t attr;
  };
  const Case cases[] = {
      {"`9EX", 1, kBlinkingYellowOnBlue},
      {"~~~4A", 1, kRedOnBlack},
      {"~4X", 0, kGreyOnBlack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    world.console.SetColors(7, 0);
    world.console.Clear();
    world.door.LocalColor = c.local_color;
    Print(c.text);
    EXPECT_EQ(world.screen().At(1, 1).attr, c.attr);
  }
  // The caller is coloured whatever the local switches say.
  EXPECT_EQ(world.line.sent, "\x1b[0;1;5;33;44mX\x1b[0;31;40m~A\x1b[0;31;40mX");
}

TEST_F(PrintCodedTest, LocalScreenOffShowsNothingButSendsAll) {
  world.door.LocalScreen = 0;
  Print("~9Hi`M~Z" + LocateCode(5, 5) + "~#3x");
  EXPECT_EQ(world.line.sent, "\x1b[0;1;34;40mHi\a\a\a\x1b[2J\x1b[H\x1b[5;5Hx\b\b");
  EXPECT_EQ(world.screen().RowText(1), "");
  EXPECT_EQ(Cursor(), std::make_pair(1, 1));
  EXPECT_EQ(world.screen().CurrentAttr(), kGreyOnBlack);
  EXPECT_EQ(world.screen().BellCount(), 1) << "the bell follows LocalSound only";
}

TEST_F(PrintCodedTest, BellSoundsLocallyOnlyWithLocalSound) {
  Print("`M");
  EXPECT_EQ(world.screen().BellCount(), 1);
  world.door.LocalSound = 0;
  world.door.AnsiMode = 0;
  Print("`M");
  EXPECT_EQ(world.screen().BellCount(), 1);
  EXPECT_EQ(world.line.sent, "\a\a\a\a\a\a") << "three BEL to the caller in either mode";
}

// Each direction sends its step text after each character and moves the
// local cursor the same way, unless the step would leave the fixed bounds.
TEST_F(PrintCodedTest, WritingDirections) {
  struct Case {
    int direction;
    int row, col;      // where "a" is written
    int b_row, b_col;  // where "b" lands
    const char* step;
  };
  const Case cases[] = {
      {1, 10, 40, 10, 41, ""},
      {2, 10, 40, 11, 40, "\b\x1b[1B"},
      {3, 10, 40, 10, 39, "\b\b"},
      {4, 10, 40, 9, 40, "\b\x1b[1A"},
      {5, 10, 40, 11, 41, "\x1b[1B"},
      {6, 10, 40, 11, 39, "\b\b\x1b[1B"},
      {7, 10, 40, 9, 39, "\b\b\x1b[1A"},
      {8, 10, 40, 9, 41, "\x1b[1A"},
      // Bounds: both coordinates change together or not at all.
      {4, 2, 40, 2, 41, "\b\x1b[1A"},
      {8, 3, 40, 2, 41, "\x1b[1A"},
      {7, 2, 40, 2, 41, "\b\b\x1b[1A"},
      {3, 1, 2, 1, 3, "\b\b"},
      {3, 1, 3, 1, 2, "\b\b"},
      {6, 24, 40, 25, 39, "\b\b\x1b[1B"},
      // After column 80 the cursor reads as column 1 of the next row.
      {2, 10, 80, 11, 1, "\b\x1b[1B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "direction " << c.direction << " at " << c.row << "," << c.col);
    world.line.sent.clear();
    world.console.Clear();
    world.door.Direction = static_cast<std::int16_t>(c.direction);
    world.console.MoveCursor(c.row, c.col);
    Print("ab");
    EXPECT_EQ(world.line.sent, "a"s + c.step + "b" + c.step);
    EXPECT_EQ(world.screen().At(c.row, c.col).ch, 'a');
    EXPECT_EQ(world.screen().At(c.b_row, c.b_col).ch, 'b');
  }
}

TEST_F(PrintCodedTest, CorrectionBoundsAreThePcScreenNotScreenRows) {
  world.door.ScreenRows = 10;
  world.door.Direction = 5;
  world.console.MoveCursor(12, 40);
  Print("ab");
  EXPECT_EQ(world.screen().At(13, 41).ch, 'b');
}

TEST_F(PrintCodedTest, GraveCodesStepTheLocalCursorWithoutAStepText) {
  world.door.Direction = 8;
  world.console.MoveCursor(10, 40);
  Print("`Mx`17y");
  EXPECT_EQ(world.line.sent, "\a\a\ax\x1b[1A\x1b[0;37;44my\x1b[1A");
  EXPECT_EQ(world.screen().At(9, 40).ch, 'x');
  EXPECT_EQ(world.screen().At(7, 41).ch, 'y');
}

TEST_F(PrintCodedTest, SelectionReturnsTheKeyCode) {
  world.keyboard.Press("7", 2);
  EXPECT_EQ(Print("~G"), '7');
  EXPECT_EQ(world.line.sent, "Your Selection\r\n") << "the key is not echoed";
  EXPECT_EQ(world.screen().RowText(1), "Your Selection");
  EXPECT_EQ(Cursor(), std::make_pair(2, 1));

  // An extended key has code 0, which leaves the count as it was.
  world.keyboard.Press("\0;"s);
  EXPECT_EQ(Print("~G", 3), 3);
  // The last selection of the text wins.
  world.keyboard.Press("a");
  world.keyboard.Press("b");
  EXPECT_EQ(Print("~G~G", 0), 'b');
}

TEST_F(PrintCodedTest, SelectionWithoutAKeyIsARunTimeFailure) {
  world.keyboard.Press("\0\x86"s);  // F12, the abort key
  EXPECT_THROW(Print("ab~Gcd"), platform::RunTimeFailure);
  EXPECT_EQ(world.door.AbortWord, door::kAbortLocalKey);
  EXPECT_EQ(world.line.sent, "abYour Selection\r\n");
}

TEST_F(PrintCodedTest, PauseDiscardsTheKeyAndGoesOn) {
  world.keyboard.Press("x", 3);
  EXPECT_EQ(Print("~PA"), 0);
  EXPECT_EQ(world.line.sent, "Press any key to continueA");
  EXPECT_EQ(world.screen().RowText(1), "Press any key to continueA");
  EXPECT_GE(world.clock.Now(), 3.0);

  // An aborted wait does not stop the text.
  world.door.AbortWord = door::kAbortIdle;
  Print("~PB");
  EXPECT_EQ(world.screen().RowText(1), "Press any key to continueAPress any key to continueB");
}

TEST_F(PrintCodedTest, WhatWasBuiltIsSentBeforeAWait) {
  // With an idle limit of 1 the wait rings the bell at its first poll, so
  // the bell shows where the wait began.
  world.door.IdleLimit = 1;
  world.keyboard.Press("x", 1);
  Print("A~PB");
  EXPECT_EQ(world.line.sent, "APress any key to continue\a\a\aB");
}

TEST_F(PrintCodedTest, CarrierLostHalfwayStopsBothScreens) {
  world.keyboard.Press("k", 0.5);
  world.keyboard.Press("j", 5);
  world.line.LoseCarrier(1);
  // The selection was made, but the count is not written on a carrier loss.
  EXPECT_EQ(Print("~G~Ptwo", 7), 7);
  EXPECT_EQ(world.door.AbortWord & door::kAbortCarrier, door::kAbortCarrier);
  EXPECT_EQ(world.line.sent, "Your Selection\r\nPress any key to continue");
  EXPECT_EQ(world.screen().RowText(2), "Press any key to continue") << "the rest is not shown locally";
  EXPECT_EQ(world.keyboard.Pending(), 1U);
}

TEST_F(PrintCodedTest, CarrierIsAskedBeforeEveryElementOnlyWithAPort) {
  world.line.LoseCarrier();
  EXPECT_EQ(Print("abc", 3), 3);
  EXPECT_EQ(world.door.AbortWord, door::kAbortCarrier);
  EXPECT_EQ(world.screen().RowText(1), "");

  fakes::FakeWorld local;
  door::InitDoor(local.door);
  door::PrintCoded(local.door, "abc~N", 0);
  EXPECT_EQ(local.line.carrier_questions, 0);
  EXPECT_EQ(local.screen().RowText(1), "abc");

  fakes::FakeWorld fine;
  door::InitDoor(fine.door);
  fakes::OpenCallerLine(fine);
  door::PrintCoded(fine.door, "ab~9", 0);
  EXPECT_EQ(fine.line.carrier_questions, 4) << "one per element and one at the end";
}

TEST_F(PrintCodedTest, ADirectionOutOfRangeIsARunTimeFailure) {
  world.door.Direction = 9;
  EXPECT_THROW(Print("a"), platform::RunTimeFailure);
}

// The text cut into the elements PrintCoded reads: a code with the
// characters it takes, "~~" with the plain character after it, any other
// character alone. (The texts below put "~~" only in front of a plain
// character.)
std::vector<std::string> Elements(std::string_view text) {
  std::vector<std::string> elements;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t size = 1;
    char next = at + 1 < text.size() ? text[at + 1] : '\0';
    if (text[at] == '~') {
      size = next == '~' || next == '#' || next == 'S' ? 3 : next == 'L' ? 4 : 2;
    } else if (text[at] == '`') {
      size = next == 'M' ? 2 : 3;
    }
    size = std::min(size, text.size() - at);
    elements.emplace_back(text.substr(at, size));
    at += size;
  }
  return elements;
}

// What a run of PrintCoded calls left: the caller's bytes, the whole local
// screen with its cursor, colours and bells, and AbortWord.
struct Outcome {
  std::string sent;
  std::vector<platform::Cell> cells;
  std::pair<int, int> cursor;
  std::uint8_t attr;
  int bells;
  std::int16_t abort_word;
  bool operator==(const Outcome&) const = default;
};

// Shown by its row texts rather than its bytes when a comparison fails.
void PrintTo(const Outcome& outcome, std::ostream* out) {
  *out << "sent " << ::testing::PrintToString(outcome.sent) << ", cursor " << outcome.cursor.first << ","
       << outcome.cursor.second << ", attr " << int{outcome.attr} << ", bells " << outcome.bells
       << ", AbortWord " << outcome.abort_word << ", rows";
  for (std::size_t at = 0; at < outcome.cells.size(); at += platform::kScreenCols) {
    std::string row;
    for (std::size_t col = 0; col < platform::kScreenCols; ++col) {
      const platform::Cell& cell = outcome.cells[at + col];
      row += static_cast<char>(cell.ch);
      row += static_cast<char>('A' + cell.attr % 26);
    }
    *out << "\n  " << ::testing::PrintToString(row);
  }
}

enum class Screens { kBoth, kPlainCaller, kCallerOnly };

// A door with its defaults over an open line, in the given screens.
void OpenDoor(door::Door& door, fakes::FakeLine& line, Screens screens) {
  door::InitDoor(door);
  fakes::OpenCallerLine(door, line);
  if (screens == Screens::kPlainCaller) door.AnsiMode = 0;
  if (screens == Screens::kCallerOnly) door.LocalScreen = 0;
}

Outcome OutcomeOf(const door::Door& door, const fakes::FakeLine& line, const platform::Console& console) {
  const platform::ScreenModel& screen = console.Screen();
  Outcome outcome{line.sent, {}, {screen.CursorRow(), screen.CursorCol()}, screen.CurrentAttr(),
                  screen.BellCount(), door.AbortWord};
  for (int row = 1; row <= platform::kScreenRows; ++row) {
    for (int col = 1; col <= platform::kScreenCols; ++col) outcome.cells.push_back(screen.At(row, col));
  }
  return outcome;
}

// Each text in one PrintCoded call, beside the same text one element a call.
Outcome PrintedIn(const std::vector<std::string>& calls, Screens screens) {
  fakes::FakeWorld world;
  OpenDoor(world.door, world.line, screens);
  for (const std::string& text : calls) door::PrintCoded(world.door, text, 0);
  return OutcomeOf(world.door, world.line, world.console);
}

std::string Repeated(std::string_view text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

// Plain characters left to right go to both screens as runs; split into one
// element per call they go one at a time, and both must give the same bytes
// and the same screen.
TEST(PrintCodedRuns, AreTheSameAsOneElementAtATime) {
  const std::string texts[] = {
      "~9Account Number~e: ~f",
      "~Z~a" + Repeated("wrap at column 80, ", 6) + "`1Eand on~N",
      "~Z" + Repeated("~bscroll at row 25 ~c`4Ftext~N", 30) + "last",
      LocateCode(25, 70) + "~4the status row wraps onto itself",
      "\xb0\xb1\xb2\xdb~c\xc9\xcd\xcd\xbb`9E\x01\x02\x7f\xff CP437",
      "bell\a back\b tab\t cr\r lf\n home\x0b arrows\x1c\x1d\x1e\x1f clear\x0c done",
      "ab~S\x05" "cd~{~<ef~S\x00gh"s,
      LocateCode(10, 40) + "~#3abc~#5de~#1fgh~#2ij~#1kl~#7mn~#1op",
      "~~x~~yz~~",
      "abc~Zdef`Mghi",
      "`9Eblink`0Fnormal`7Areverse~Ndone",
  };
  for (Screens screens : {Screens::kBoth, Screens::kPlainCaller, Screens::kCallerOnly}) {
    for (const std::string& text : texts) {
      SCOPED_TRACE(::testing::PrintToString(text));
      EXPECT_EQ(PrintedIn({text}, screens), PrintedIn(Elements(text), screens));
    }
  }
}

// A line that reports the carrier lost from its n-th question on, so that
// the loss can fall inside a run.
class CarrierLostAt : public fakes::FakeLine {
 public:
  CarrierLostAt(fakes::FakeClock& clock, int question) : FakeLine(clock), question_(question) {}
  std::int16_t CarrierLost() override {
    FakeLine::CarrierLost();
    return carrier_questions >= question_ ? 1 : 0;
  }

 private:
  int question_;
};

// The carrier is asked before every element of a run too: lost before the
// n-th element, the first n - 1 are on both screens and nothing after them.
TEST(PrintCodedRuns, StopAtTheElementBeforeWhichTheCarrierWasLost) {
  const std::string text = "abcd~4efgh`1Eij";
  const std::vector<std::string> elements = Elements(text);
  // Question n + 1 is the one after the last element; n + 2 is never asked.
  for (std::size_t lost = 1; lost <= elements.size() + 2; ++lost) {
    SCOPED_TRACE(lost);
    fakes::FakeWorld world;
    CarrierLostAt line(world.clock, static_cast<int>(lost));
    platform::Services services{line, world.console, world.clock, world.waiter, world.files};
    door::Door door(services);
    OpenDoor(door, line, Screens::kBoth);
    door::PrintCoded(door, text, 0);
    Outcome got = OutcomeOf(door, line, world.console);

    std::string before;
    for (std::size_t i = 0; i + 1 < lost && i < elements.size(); ++i) before += elements[i];
    Outcome want = PrintedIn({before}, Screens::kBoth);
    want.abort_word = lost <= elements.size() + 1 ? door::kAbortCarrier : 0;
    EXPECT_EQ(got, want);
    EXPECT_EQ(line.carrier_questions, static_cast<int>(std::min(lost, elements.size() + 1)));
  }
}

}  // namespace
