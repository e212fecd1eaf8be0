// The 25 by 80 screen model: printing with wrap, scroll and the control bytes
// that act, the cursor clamped onto the screen, PC colour attributes, and
// reads off the screen, each compared with a small expected screen.

#include "platform/console/screen_model.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using platform::kScreenCols;
using platform::kScreenRows;
using platform::ScreenModel;
using std::string_literals::operator""s;

// Rows of interest by number; every row not named is blank.
using Rows = std::map<int, std::string>;

// The whole screen as rows of text, to compare with an expected screen.
Rows Shown(const ScreenModel& screen) {
  // Blank rows are left out, so an expected screen also asserts that each row it doesn't name is
  // blank. Row texts come without the blanks after the last glyph: "abc" stands for the whole row.
  Rows rows;
  for (int row = 1; row <= kScreenRows; ++row) {
    std::string text = screen.RowText(row);
    if (!text.empty()) rows[row] = text;
  }
  return rows;
}

// Numbers the rows 1-25 with their own number in column 1.
void NumberRows(ScreenModel& screen) {
  // The marks are letters: row 1 gets A, row 24 X and row 25 Y. Each is printed without a line
  // end, so filling row 24 doesn't scroll. The cursor is left on row 25, so callers must move it
  // before they print.
  for (int row = 1; row <= kScreenRows; ++row) {
    screen.MoveCursor(row, 1);
    screen.Print(std::string(1, static_cast<char>('A' + row - 1)), false);
  }
}

// The row texts NumberRows leaves, after rows 1-24 scrolled up `scrolled`
// times; row 25 keeps its letter.
Rows NumberedAfterScroll(int scrolled) {
  Rows rows;
  // After one scroll row 1 holds B and row 23 holds X. The loop stops there, since row 24 is then
  // the new blank row and must be missing from the map.
  for (int row = 1; row + scrolled <= kScreenRows - 1; ++row) {
    rows[row] = std::string(1, static_cast<char>('A' + row + scrolled - 1));
  }
  rows[kScreenRows] = "Y";
  return rows;
}

// `before` prepares the screen, then the cursor is set and the text printed once. `rows` and
// `cursor` are what must be there afterwards, with rows and columns counted from 1.
struct PrintCase {
  const char* name;
  std::function<void(ScreenModel&)> before;
  int row, col;  // cursor before printing
  std::string text;
  bool line_end;
  Rows rows;
  std::pair<int, int> cursor;
};

void Nothing(ScreenModel&) {}

TEST(ScreenModel, PrintWrapsScrollsAndActsOnControls) {
  const std::string full_row(kScreenCols, 'x');
  // The cursor leaves a row as soon as column 80 is written, so a full row with a line end
  // finishes on row 3, not 2. Text too long for the rest of its row moves down whole: from column
  // 78 "abc" fills 78-80, while "abcd" starts on row 2. Only from column 1 is it split. Literals
  // such as "\x0b" "c" are in two pieces because the c would otherwise be read as another hex
  // digit.
  const PrintCase cases[] = {
      {"plain text", Nothing, 1, 1, "abc", false, {{1, "abc"}}, {1, 4}},
      {"line end", Nothing, 1, 1, "abc", true, {{1, "abc"}}, {2, 1}},
      {"empty text with line end", Nothing, 3, 7, "", true, {}, {4, 1}},
      {"a full row ends on the next row", Nothing, 1, 1, full_row, false, {{1, full_row}}, {2, 1}},
      {"line end after column 80 is one more row", Nothing, 1, 1, full_row, true, {{1, full_row}}, {3, 1}},
      {"text that just fits stays on its row", Nothing, 1, 78, "abc", false, {{1, std::string(77, ' ') + "abc"}},
       {2, 1}},
      {"text longer than the rest starts on the next row", Nothing, 1, 78, "abcd", false, {{2, "abcd"}}, {2, 5}},
      {"long text from column 1 wraps", Nothing, 1, 1, full_row + "yz", false, {{1, full_row}, {2, "yz"}}, {2, 3}},
      {"column 80 of row 24 scrolls rows 1-24", NumberRows, 24, 80, "z", false,
       [] {
         // Writing column 80 scrolls at once, so row 24 with its X, 78 blanks and the z is now row
         // 23, and the cursor is on a blank row 24.
         Rows rows = NumberedAfterScroll(1);
         rows[23] = "X" + std::string(78, ' ') + "z";
         return rows;
       }(),
       {24, 1}},
      {"line end on row 24 scrolls", NumberRows, 24, 5, "", true, NumberedAfterScroll(1), {24, 1}},
      {"a text running over row 24 scrolls as often as it needs", NumberRows, 24, 1,
       std::string(2 * kScreenCols + 1, 'q'), false,
       [&] {
         // 161 characters fill row 24 twice and leave one over. Each full row scrolls the screen,
         // so the two end up on rows 22 and 23, the first having overwritten the X.
         Rows rows = NumberedAfterScroll(2);
         rows[22] = std::string(kScreenCols, 'q');
         rows[23] = std::string(kScreenCols, 'q');
         rows[24] = "q";
         return rows;
       }(),
       {24, 2}},
      {"row 25 wraps onto itself and never scrolls", NumberRows, 25, 1, full_row + "ab", false,
       [&] {
         // After 80 x the cursor is back in column 1 of the same row. The row isn't cleared, so
         // "ab" replaces two x and the other 78 stay.
         Rows rows = NumberedAfterScroll(0);
         rows[25] = "ab" + full_row.substr(2);
         return rows;
       }(),
       {25, 3}},
      {"line end on row 25 stays on row 25", NumberRows, 25, 4, "", true, NumberedAfterScroll(0), {25, 1}},
      {"bell is no glyph", Nothing, 1, 1, "a\ab", false, {{1, "ab"}}, {1, 3}},
      {"erase left blanks the cell", Nothing, 1, 1, "abc\b\bX", false, {{1, "aX"}}, {1, 3}},
      {"erase left in column 1 does nothing", Nothing, 2, 1, "\bX", false, {{2, "X"}}, {2, 2}},
      {"tab to the next column 9, 17, ...", Nothing, 1, 1, "a\tb\tc", false, {{1, "a       b       c"}}, {1, 18}},
      {"tab from column 9 goes to 17", Nothing, 1, 9, "\tb", false, {{1, std::string(16, ' ') + "b"}}, {1, 18}},
      {"tab past column 73 goes to the next row", Nothing, 1, 75, "\tb", false, {{2, "b"}}, {2, 2}},
      {"line feed and carriage return are new lines", Nothing, 1, 1, "ab\ncd\ref", false,
       {{1, "ab"}, {2, "cd"}, {3, "ef"}}, {3, 3}},
      {"CR LF is two new lines", Nothing, 1, 1, "a\r\nb", false, {{1, "a"}, {3, "b"}}, {3, 2}},
      {"home", Nothing, 5, 5, "ab\x0b" "c", false, {{1, "c"}, {5, "    ab"}}, {1, 2}},
      {"clear keeps row 25", NumberRows, 10, 10, "\x0c" "a", false, {{1, "a"}, {25, "Y"}}, {1, 2}},
      {"cursor keys move without writing", Nothing, 5, 5, "\x1c\x1c\x1dX\x1e\x1e\x1fY", false,
       {{4, "      Y"}, {5, "     X"}}, {4, 8}},
      {"cursor keys stop at the edges", Nothing, 1, 1, "\x1d\x1e" "a", false, {{1, "a"}}, {1, 2}},
      {"cursor right stops in column 80", Nothing, 1, 80, "\x1c", false, {}, {1, 80}},
      {"cursor down stops on row 24", Nothing, 24, 1, "\x1f", false, {}, {24, 1}},
      {"cursor down on row 25 stays", Nothing, 25, 1, "\x1f", false, {}, {25, 1}},
      {"other bytes are glyphs", Nothing, 1, 1, "\x00\x01\x0e\x1b\x7f\xff"s, false, {{1, "\x00\x01\x0e\x1b\x7f\xff"s}},
       {1, 7}},
  };
  for (const PrintCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenModel screen;
    // The preparation must come before MoveCursor, because NumberRows moves the cursor itself.
    c.before(screen);
    screen.MoveCursor(c.row, c.col);
    screen.Print(c.text, c.line_end);
    EXPECT_EQ(Shown(screen), c.rows);
    EXPECT_EQ(std::make_pair(screen.CursorRow(), screen.CursorCol()), c.cursor);
  }
}

// Everything the model holds, to compare two models whole.
struct Whole {
  // The cells row by row, 25 times 80 of them, each with its glyph and attribute. Unlike Shown,
  // this also tells a wrong colour on a blank cell.
  std::vector<platform::Cell> cells;
  int row, col, bells;
  std::uint8_t attr;
  // The defaulted comparison covers every member, so one added here is compared without further
  // change.
  bool operator==(const Whole&) const = default;
};

Whole WholeOf(const ScreenModel& screen) {
  Whole whole{{}, screen.CursorRow(), screen.CursorCol(), screen.BellCount(), screen.CurrentAttr()};
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int col = 1; col <= kScreenCols; ++col) whole.cells.push_back(screen.At(row, col));
  }
  return whole;
}

// PrintEach stores runs of glyphs a row at a time; the screen it leaves must
// be the one that printing each byte on its own leaves.
TEST(ScreenModel, PrintEachIsEveryBytePrintedOnItsOwn) {
  // 85 characters, five more than a row. Twice that from column 60 of row 24 takes 21, 80 and 69
  // columns, so it scrolls twice.
  const std::string row_and_more = std::string(kScreenCols + 5, 'w');
  const struct {
    const char* name;
    int row, col, fg, bg;
    std::string text;
  } cases[] = {
      {"a run that fits", 3, 5, 14, 1, "Account Number"},
      {"a run past column 80 wraps", 1, 75, 7, 0, "wraps here"},
      {"a run ending exactly in column 80", 2, 71, 9, 0, "0123456789"},
      {"a run over row 24 scrolls", 24, 60, 30, 4, row_and_more + row_and_more},
      {"a run on row 25 wraps onto row 25", 25, 70, 12, 0, row_and_more},
      {"CP437 bytes and glyphs below 32", 5, 1, 15, 2, "\xb0\xb1\xb2\xdb\xc9\xcd\xbb\x01\x02\x0e\x1b\x7f\xff\x00"s},
      {"every byte that acts, among glyphs", 10, 40, 11, 0,
       "ab\acd\bef\tgh\nij\x0bkl\rmn\x1cop\x1dqr\x1est\x1fuv\x0cwx"s},
      {"tab and erase at the row's end", 1, 78, 7, 0, "xy\tz\b\b\bq"},
      {"bells only", 1, 1, 7, 0, "\a\a\a"},
      {"empty", 7, 7, 7, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenModel each;
    ScreenModel alone;
    // Both models start alike. The letters are printed before the colours are set, so cells that
    // keep the old attribute can be told from those that printing, scrolling or clearing touched.
    for (ScreenModel* screen : {&each, &alone}) {
      NumberRows(*screen);
      screen->SetColors(c.fg, c.bg);
      screen->MoveCursor(c.row, c.col);
    }
    each.PrintEach(c.text);
    // A single byte always fits the rest of its row, so nothing moves down whole as in a longer
    // Print. "wraps here" from column 75 puts "wraps " in columns 75-80 and "here" on the next
    // row, and PrintEach has to do the same.
    for (char byte : c.text) alone.Print(std::string(1, byte), false);
    EXPECT_EQ(WholeOf(each), WholeOf(alone));
  }
}

TEST(ScreenModel, MoveCursorClampsOntoTheScreen) {
  // Row and column are clamped separately: -5,40 becomes 1,40, with the valid column kept.
  const struct {
    int row, col, want_row, want_col;
  } cases[] = {
      {1, 1, 1, 1}, {25, 80, 25, 80}, {0, 0, 1, 1}, {-5, 40, 1, 40}, {26, 81, 25, 80}, {12, 1000, 12, 80},
  };
  for (const auto& c : cases) {
    ScreenModel screen;
    screen.MoveCursor(c.row, c.col);
    EXPECT_EQ(screen.CursorRow(), c.want_row) << c.row << "," << c.col;
    EXPECT_EQ(screen.CursorCol(), c.want_col) << c.row << "," << c.col;
  }
}

TEST(ScreenModel, ColoursBecomePcAttributes) {
  // The low four bits are the foreground, the next three the background, and bit 7 is set by a
  // foreground of 16 or more. So 30 on 1 is 0x80 + 0x10 + 0x0E = 0x9E. For 32 on 8 the only bit
  // set in each number falls outside its field, which leaves 0x00; -1 has all bits set and gives
  // 0xFF.
  const struct {
    int fg, bg;
    std::uint8_t attr;
  } cases[] = {
      {7, 0, 0x07},   {14, 1, 0x1E},  {0, 7, 0x70},  {15, 4, 0x4F},
      {16, 0, 0x80},  {30, 1, 0x9E},  {31, 7, 0xFF},
      {32, 8, 0x00},  // out of range: only the bits that fit
      {-1, -1, 0xFF},
  };
  for (const auto& c : cases) {
    ScreenModel screen;
    screen.SetColors(c.fg, c.bg);
    EXPECT_EQ(screen.CurrentAttr(), c.attr) << c.fg << "/" << c.bg;
    screen.Print("a", false);
    // The attribute must reach the printed cell too, not just the current setting.
    EXPECT_EQ(screen.At(1, 1).attr, c.attr);
  }
}

TEST(ScreenModel, ClearAndScrollUseTheCurrentColours) {
  // Background 1 and foreground 14, as SetColors(14, 1) makes it; the next one is background 7 and
  // foreground 4.
  constexpr std::uint8_t kYellowOnBlue = 0x1E;
  constexpr std::uint8_t kRedOnGrey = 0x74;
  ScreenModel screen;
  screen.MoveCursor(25, 1);
  // Printed before any SetColors, so row 25 carries the starting attribute 0x07 and a clear that
  // reached it would show.
  screen.Print("status", false);
  screen.SetColors(14, 1);
  screen.Clear();
  EXPECT_EQ(screen.At(1, 1).attr, kYellowOnBlue);
  EXPECT_EQ(screen.At(24, 80).attr, kYellowOnBlue);
  EXPECT_EQ(screen.At(25, 1), (platform::Cell{'s', 0x07})) << "row 25 is kept";
  // The cell just after "status" was never printed on, so it shows that the blanks of row 25 keep
  // their colour as well.
  EXPECT_EQ(screen.At(25, 7).attr, 0x07);
  EXPECT_EQ(std::make_pair(screen.CursorRow(), screen.CursorCol()), std::make_pair(1, 1));

  screen.SetColors(4, 7);
  screen.MoveCursor(24, 1);
  // The line end on row 24 scrolls: the x goes up to row 23 and the new row 24 is filled in the
  // current colours. Row 22 was row 23 before, and it keeps the attribute the clear gave it.
  screen.Print("x", true);
  EXPECT_EQ(screen.At(23, 1), (platform::Cell{'x', kRedOnGrey}));
  EXPECT_EQ(screen.At(24, 1), (platform::Cell{' ', kRedOnGrey})) << "the new row 24";
  EXPECT_EQ(screen.At(22, 1).attr, kYellowOnBlue);

  // Erase left blanks in the current colours too.
  screen.SetColors(7, 0);
  // From column 2 the erase steps back onto the x in column 1 and blanks it there. The cell takes
  // 0x07, not the attribute the x had.
  screen.MoveCursor(23, 2);
  screen.Print("\b", false);
  EXPECT_EQ(screen.At(23, 1), (platform::Cell{' ', 0x07}));
}

TEST(ScreenModel, BellsAndTheCursorSwitch) {
  ScreenModel screen;
  // Bell bytes in printed text and direct calls of Bell share one count: two and one make 3.
  screen.Print("\a\a", false);
  screen.Bell();
  EXPECT_EQ(screen.BellCount(), 3);
  screen.ShowCursor();
  EXPECT_TRUE(screen.CursorVisible());
}

TEST(ScreenModel, ReadsOffTheScreenAreBlank) {
  ScreenModel screen;
  // The glyph in the top left corner makes the reads of row 0 meaningful: if they were clamped
  // onto row 1 as the cursor is, they would find the x.
  screen.Print("x", false);
  EXPECT_EQ(screen.At(0, 1), platform::Cell{});
  EXPECT_EQ(screen.At(26, 1), platform::Cell{});
  EXPECT_EQ(screen.At(1, 81), platform::Cell{});
  EXPECT_EQ(screen.RowText(0), "");
  EXPECT_EQ(screen.RowText(26), "");
}

}  // namespace
