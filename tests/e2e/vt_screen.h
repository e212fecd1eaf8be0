#pragma once

// A real terminal emulator (libvterm) fed with the bytes a terminal would
// receive, so that tests compare what a caller or an operator would see.

#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

namespace e2e {

inline constexpr int kRows = 25;
inline constexpr int kCols = 80;

// A PC colour as the emulator shows it: foreground 0-15 (bright as 8-15),
// background 0-7, or -1 for the terminal's default colour.
struct CellColors {
  int fg = -1;
  int bg = -1;
  bool blink = false;
  bool operator==(const CellColors&) const = default;
};

// A libvterm screen fed with the bytes a terminal would receive.
class VtScreen {
 public:
  explicit VtScreen(bool utf8, int rows = kRows, int cols = kCols);
  ~VtScreen();
  VtScreen(const VtScreen&) = delete;
  VtScreen& operator=(const VtScreen&) = delete;

  void Feed(std::string_view bytes);
  // A row (from 1) as UTF-8 text, trailing blanks dropped.
  std::string Row(int row) const;
  // All rows, each ended by "\n".
  std::string Text() const;
  bool Contains(std::string_view text) const;
  // The text and colours of the cell at row, col (1-based).
  std::string CellText(int row, int col) const;
  CellColors Colors(int row, int col) const;
  int CursorRow() const;
  int CursorCol() const;
  int Bells() const { return bells_; }

 private:
  static int OnBell(void* user);
  VTerm* vt_;
  VTermScreen* screen_;
  int rows_;
  int cols_;
  int bells_ = 0;
};

}  // namespace e2e
