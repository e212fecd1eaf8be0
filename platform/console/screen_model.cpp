// The screen model's operations over its cells: glyphs, the control bytes
// that act, wrapping and scrolling.

#include "platform/console/screen_model.h"

#include <algorithm>

namespace platform {
namespace {

// Control bytes that act when printed; every other byte is a glyph.
constexpr unsigned char kBell = 7;
constexpr unsigned char kEraseLeft = 8;
constexpr unsigned char kTab = 9;
constexpr unsigned char kLineFeed = 10;
constexpr unsigned char kHome = 11;
constexpr unsigned char kClearScreen = 12;
constexpr unsigned char kCarriageReturn = 13;
constexpr unsigned char kCursorRight = 28;
constexpr unsigned char kCursorLeft = 29;
constexpr unsigned char kCursorUp = 30;
constexpr unsigned char kCursorDown = 31;

constexpr std::uint8_t kBlank = ' ';
constexpr int kTabWidth = 8;
// Rows 1-24 scroll; row 25 stands apart and never scrolls.
constexpr int kLastScrollRow = kScreenRows - 1;
constexpr int kForegroundMask = 0x1F;
constexpr int kBackgroundMask = 0x07;
constexpr int kBlinkingFrom = 16;
constexpr std::uint8_t kBlinkBit = 0x80;
constexpr std::uint8_t kDefaultAttr = 0x07;

// The bytes that act when printed, as bits of a mask over 0-31.
constexpr std::uint32_t kActingBytes =
    (1U << kBell) | (1U << kEraseLeft) | (1U << kTab) | (1U << kLineFeed) | (1U << kHome) |
    (1U << kClearScreen) | (1U << kCarriageReturn) | (1U << kCursorRight) | (1U << kCursorLeft) |
    (1U << kCursorUp) | (1U << kCursorDown);

bool Acts(unsigned char byte) { return byte < 32 && ((kActingBytes >> byte) & 1U) != 0; }

}  // namespace

ScreenModel::ScreenModel() {
  for (auto& row : cells_) row.fill(Cell{kBlank, kDefaultAttr});
}

// Out-of-range positions are clamped onto the screen.
void ScreenModel::MoveCursor(int row, int col) {
  row_ = std::clamp(row, 1, kScreenRows);
  col_ = std::clamp(col, 1, kScreenCols);
}

// The model only records the switch; the display shows or hides the cursor.
void ScreenModel::ShowCursor() { cursor_visible_ = true; }

int ScreenModel::CursorRow() const { return row_; }
int ScreenModel::CursorCol() const { return col_; }

// Colours outside their ranges keep only the bits a PC attribute has room for.
void ScreenModel::SetColors(int fg, int bg) {
  fg_ = fg & kForegroundMask;
  bg_ = bg & kBackgroundMask;
}

// The PC attribute byte of the current colours.
std::uint8_t ScreenModel::CurrentAttr() const {
  int attr = (fg_ & 0x0F) | (bg_ << 4);
  if (fg_ >= kBlinkingFrom) attr |= kBlinkBit;
  return static_cast<std::uint8_t>(attr);
}

// Row 25 keeps its cells; the cursor goes home.
void ScreenModel::Clear() {
  Cell blank{kBlank, CurrentAttr()};
  for (int row = 0; row < kLastScrollRow; ++row) cells_[row].fill(blank);
  row_ = 1;
  col_ = 1;
}

// The whole text's length decides whether it starts on a new row, as the
// PC's printing does, before any byte of it is written.
void ScreenModel::Print(std::string_view text, bool line_end) {
  int room = kScreenCols - col_ + 1;
  if (col_ != 1 && text.size() > static_cast<std::size_t>(room)) NewLine();
  for (char ch : text) Put(static_cast<unsigned char>(ch));
  if (line_end) NewLine();
}

// A single byte's Print never starts a new row for its length, so this is
// Put for every byte; glyphs up to the end of the row are stored in one go,
// in the colours of the moment (no byte that acts changes them).
void ScreenModel::PrintEach(std::string_view text) {
  const std::uint8_t attr = CurrentAttr();
  std::size_t at = 0;
  while (at < text.size()) {
    auto byte = static_cast<unsigned char>(text[at]);
    if (Acts(byte)) {
      Put(byte);
      ++at;
      continue;
    }
    auto& row = cells_[row_ - 1];
    while (col_ <= kScreenCols && at < text.size()) {
      byte = static_cast<unsigned char>(text[at]);
      if (Acts(byte)) break;
      row[col_ - 1] = Cell{byte, attr};
      ++col_;
      ++at;
    }
    if (col_ > kScreenCols) NewLine();
  }
}

void ScreenModel::Bell() { ++bells_; }

// Positions off the screen read as a blank cell, so a caller's bad
// coordinates can never reach outside the grid.
const Cell& ScreenModel::At(int row, int col) const {
  static const Cell kOffScreen{};
  if (row < 1 || row > kScreenRows || col < 1 || col > kScreenCols) return kOffScreen;
  return cells_[row - 1][col - 1];
}

std::string ScreenModel::RowText(int row) const {
  if (row < 1 || row > kScreenRows) return {};
  std::string text;
  for (const Cell& cell : cells_[row - 1]) text += static_cast<char>(cell.ch);
  text.erase(text.find_last_not_of(static_cast<char>(kBlank)) + 1);
  return text;
}

// One byte of printed text: a control that acts, or a glyph.
void ScreenModel::Put(unsigned char byte) {
  switch (byte) {
    case kBell:
      Bell();
      return;
    case kEraseLeft:
      if (col_ > 1) {
        --col_;
        cells_[row_ - 1][col_ - 1] = Cell{kBlank, CurrentAttr()};
      }
      return;
    case kTab: {
      int next = ((col_ - 1) / kTabWidth + 1) * kTabWidth + 1;
      if (next > kScreenCols) {
        NewLine();
      } else {
        col_ = next;
      }
      return;
    }
    case kLineFeed:
    case kCarriageReturn:
      NewLine();
      return;
    case kHome:
      row_ = 1;
      col_ = 1;
      return;
    case kClearScreen:
      Clear();
      return;
    case kCursorRight:
      col_ = std::min(col_ + 1, kScreenCols);
      return;
    case kCursorLeft:
      col_ = std::max(col_ - 1, 1);
      return;
    case kCursorUp:
      row_ = std::max(row_ - 1, 1);
      return;
    case kCursorDown:
      if (row_ < kLastScrollRow) ++row_;
      return;
    default:
      cells_[row_ - 1][col_ - 1] = Cell{byte, CurrentAttr()};
      if (++col_ > kScreenCols) NewLine();
      return;
  }
}

// Column 1 of the next row. Below row 24 the rows 1-24 scroll up one and the
// cursor stays on row 24; on row 25 the cursor goes back to column 1 of row
// 25 itself, so the status row is never scrolled away nor into rows 1-24.
void ScreenModel::NewLine() {
  col_ = 1;
  if (row_ < kLastScrollRow) {
    ++row_;
  } else if (row_ == kLastScrollRow) {
    ScrollUp();
  }
}

// Rows 2-24 move up one; row 24 becomes blank in the current colours.
void ScreenModel::ScrollUp() {
  std::copy(cells_.begin() + 1, cells_.begin() + kLastScrollRow, cells_.begin());
  cells_[kLastScrollRow - 1].fill(Cell{kBlank, CurrentAttr()});
}

}  // namespace platform
