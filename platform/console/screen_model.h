#pragma once

// The operator's 25x80 text screen as plain data, which the console writes
// and the display mirrors.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenCols = 80;

// One character cell: the code-page-437 byte and its PC colour attribute
// (bits 0-3 foreground, 4-6 background, 7 blinking).
struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

// The operator's 25x80 text screen as plain data: cells, cursor and current
// colours, following the console operations exactly. Rows 1-24 scroll and are
// cleared; row 25 is kept. Positions count from 1.
class ScreenModel {
 public:
  ScreenModel();

  void MoveCursor(int row, int col);
  void ShowCursor();
  // Cursor position; just after a character in column 80 it reads as column 1
  // of the next row (row 24 stays, the rows above scrolling up). Row 25 has
  // no next row: there the cursor goes back to column 1 of row 25.
  int CursorRow() const;
  int CursorCol() const;
  // fg 0-31 (16-31 blinking), bg 0-7, for later output.
  void SetColors(int fg, int bg);
  // Clears rows 1-24 in the current colours; cursor to row 1, column 1.
  void Clear();
  // Writes text at the cursor: wraps after column 80, scrolls rows 1-24; a
  // text longer than the rest of the row starts on the next row unless the
  // cursor is in column 1. Bytes 7-13 and 28-31 act: 7 bell, 8 back one
  // column blanking that cell, 9 tab to the next column 9, 17, ..., 10 and 13
  // new line, 11 home, 12 clear, 28-31 cursor right, left, up, down (stopping
  // at the edges, down not past row 24 unless already on 25). Every other
  // byte, 0-6, 14-27 and 127-255 included, is a glyph.
  void Print(std::string_view text, bool line_end);
  // Writes each byte of the text as Print of that byte alone does, one after
  // the other: no new row for the length of the whole text. A run of glyphs
  // is stored a row at a time.
  void PrintEach(std::string_view text);
  void Bell();

  const Cell& At(int row, int col) const;
  // Row `row` as its bytes, trailing blanks dropped (for tests).
  std::string RowText(int row) const;
  int BellCount() const { return bells_; }
  bool CursorVisible() const { return cursor_visible_; }
  std::uint8_t CurrentAttr() const;

 private:
  void Put(unsigned char byte);
  void NewLine();
  void ScrollUp();

  std::array<std::array<Cell, kScreenCols>, kScreenRows> cells_;
  int row_ = 1;
  int col_ = 1;
  int fg_ = 7;
  int bg_ = 0;
  int bells_ = 0;
  bool cursor_visible_ = true;
};

}  // namespace platform
