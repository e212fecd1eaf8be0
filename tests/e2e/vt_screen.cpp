// A real terminal emulator behind the tests' screens (vt_screen.h): libvterm
// fed with the bytes a terminal receives, read back as text, colours in PC
// order and the cursor.

#include "e2e/vt_screen.h"

#include <vterm.h>

#include <array>
#include <cstdint>

namespace e2e {
namespace {

// ANSI colour index 0-7 (black, red, green, yellow, blue, magenta, cyan,
// white) to the PC colour order (black, blue, green, cyan, red, magenta,
// brown, grey).
constexpr std::array<int, 8> kAnsiToPc = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int kBright = 8;

// UTF-8 bytes of one code point.
std::string Utf8(std::uint32_t code) {
  std::string out;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

// The PC colour of an emulator colour; -1 for the default.
int PcColor(const VTermColor& color, bool bold, bool is_default) {
  if (is_default || !VTERM_COLOR_IS_INDEXED(&color)) return -1;
  int index = color.indexed.idx;
  int pc = kAnsiToPc[static_cast<std::size_t>(index % kBright)];
  if (index >= kBright && index < 2 * kBright) pc += kBright;
  if (bold && pc < kBright) pc += kBright;
  return pc;
}

}  // namespace

VtScreen::VtScreen(bool utf8, int rows, int cols)
    : vt_(vterm_new(rows, cols)), screen_(nullptr), rows_(rows), cols_(cols) {
  vterm_set_utf8(vt_, utf8 ? 1 : 0);
  // Answers to terminal queries are not wanted; drop them.
  vterm_output_set_callback(
      vt_, [](const char*, size_t, void*) {}, nullptr);
  screen_ = vterm_obtain_screen(vt_);
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks c{};
    c.bell = &VtScreen::OnBell;
    return c;
  }();
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  vterm_screen_reset(screen_, 1);
}

VtScreen::~VtScreen() { vterm_free(vt_); }

int VtScreen::OnBell(void* user) {
  ++static_cast<VtScreen*>(user)->bells_;
  return 1;
}

void VtScreen::Feed(std::string_view bytes) {
  vterm_input_write(vt_, bytes.data(), bytes.size());
  vterm_screen_flush_damage(screen_);
}

std::string VtScreen::CellText(int row, int col) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &cell);
  if (cell.chars[0] == 0) return " ";
  std::string text;
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
    text += Utf8(cell.chars[i]);
  }
  return text;
}

std::string VtScreen::Row(int row) const {
  std::string text;
  for (int col = 1; col <= cols_; ++col) text += CellText(row, col);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string VtScreen::Text() const {
  std::string text;
  for (int row = 1; row <= rows_; ++row) text += Row(row) + "\n";
  return text;
}

bool VtScreen::Contains(std::string_view text) const {
  return Text().find(text) != std::string::npos;
}

CellColors VtScreen::Colors(int row, int col) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &cell);
  CellColors colors;
  colors.fg = PcColor(cell.fg, cell.attrs.bold != 0, VTERM_COLOR_IS_DEFAULT_FG(&cell.fg));
  colors.bg = PcColor(cell.bg, false, VTERM_COLOR_IS_DEFAULT_BG(&cell.bg));
  colors.blink = cell.attrs.blink != 0;
  return colors;
}

int VtScreen::CursorRow() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row + 1;
}

int VtScreen::CursorCol() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col + 1;
}

}  // namespace e2e
