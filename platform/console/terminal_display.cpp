// Drawing the local screen: EncodeFrame from two screens to bytes, and the
// display around it, which gives up on a terminal that stops taking output.

#include "platform/console/terminal_display.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>

#include "platform/base/crash_path.h"
#include "platform/console/cp437.h"

namespace platform {
namespace {

constexpr std::string_view kCsi = "\x1b[";
constexpr std::string_view kResetAttributes = "\x1b[0m";
constexpr std::string_view kClearAll = "\x1b[H\x1b[2J";
constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr std::string_view kHideCursor = "\x1b[?25l";
// Every run of cells is placed with a cursor move, so the terminal's own
// wrapping is never wanted; off, writing column 80 of the last row cannot
// scroll the terminal.
constexpr std::string_view kWrapOff = "\x1b[?7l";
constexpr std::string_view kNextLine = "\r\n";
constexpr char kBellByte = '\a';

// ANSI colour numbers of the PC colours 0-7 (black, blue, green, cyan, red,
// magenta, brown, grey).
constexpr std::array<int, 8> kAnsiOfPc = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int kAnsiForeground = 30;
constexpr int kAnsiBrightForeground = 90;
constexpr int kAnsiBackground = 40;
constexpr int kAnsiBlink = 5;
constexpr int kBrightBit = 0x08;
constexpr int kBlinkBit = 0x80;

// How long a write may wait for a terminal that takes no more output.
constexpr int kWriteWaitMs = 1000;

// The SGR sequence that sets a PC colour attribute from scratch.
std::string AttributeSgr(std::uint8_t attr) {
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x07;
  std::string sgr(kCsi);
  sgr += "0;";
  sgr += std::to_string(((fg & kBrightBit) != 0 ? kAnsiBrightForeground : kAnsiForeground) + kAnsiOfPc[fg & 7]);
  sgr += ';';
  sgr += std::to_string(kAnsiBackground + kAnsiOfPc[bg]);
  if ((attr & kBlinkBit) != 0) sgr += ";" + std::to_string(kAnsiBlink);
  sgr += 'm';
  return sgr;
}

// The cursor-position sequence for a row and column counted from 1.
std::string MoveTo(int row, int col) {
  return std::string(kCsi) + std::to_string(row) + ';' + std::to_string(col) + 'H';
}

// Builds one frame, following where the terminal's cursor and pen are.
class FrameWriter {
 public:
  explicit FrameWriter(TerminalSize size) : size_(size) {}

  // Writes one cell at its place.
  void Cell(int row, int col, const platform::Cell& cell) {
    if (row != row_ || col != col_) out_ += MoveTo(row, col);
    if (!pen_ || *pen_ != cell.attr) {
      out_ += AttributeSgr(cell.attr);
      pen_ = cell.attr;
    }
    out_ += Cp437Glyph(cell.ch);
    row_ = row;
    // In the last column the terminal's cursor stays put: place it again.
    col_ = col < size_.cols ? col + 1 : 0;
  }

  // Places the cursor where the model has it, within the visible part.
  void Cursor(const ScreenModel& screen) {
    int row = std::min(screen.CursorRow(), size_.rows);
    int col = std::min(screen.CursorCol(), size_.cols);
    if (row != row_ || col != col_) out_ += MoveTo(row, col);
  }

  void Raw(std::string_view bytes) { out_ += bytes; }
  bool Empty() const { return out_.empty(); }
  std::string Take() { return std::move(out_); }

 private:
  TerminalSize size_;
  std::string out_;
  int row_ = 0;  // 0: not known
  int col_ = 0;
  std::optional<std::uint8_t> pen_;
};

// The part of the screen a terminal of `size` shows.
TerminalSize Visible(TerminalSize size) {
  return {std::clamp(size.rows, 1, kScreenRows), std::clamp(size.cols, 1, kScreenCols)};
}

}  // namespace

std::string EncodeFrame(const ScreenModel* last, const ScreenModel& now, TerminalSize size) {
  size = Visible(size);
  FrameWriter frame(size);
  if (last == nullptr) {
    frame.Raw(kWrapOff);
    frame.Raw(kResetAttributes);
    frame.Raw(kClearAll);
  }
  for (int row = 1; row <= size.rows; ++row) {
    for (int col = 1; col <= size.cols; ++col) {
      const Cell& cell = now.At(row, col);
      if (last == nullptr || last->At(row, col) != cell) frame.Cell(row, col, cell);
    }
  }
  bool cursor_moved = last == nullptr || last->CursorRow() != now.CursorRow() || last->CursorCol() != now.CursorCol();
  if (!frame.Empty() || cursor_moved) frame.Cursor(now);
  if (last == nullptr || last->CursorVisible() != now.CursorVisible()) {
    frame.Raw(now.CursorVisible() ? kShowCursor : kHideCursor);
  }
  return frame.Take();
}

std::string EncodeFinish(bool drawn, TerminalSize size) {
  std::string out;
  if (drawn) {
    out += MoveTo(Visible(size).rows, 1);
    out += kNextLine;
  }
  out += kTerminalReset;
  return out;
}

// The descriptor the door was given is shared with the program that started
// it, so O_NONBLOCK is set only on a fresh open of the same terminal.
TerminalDisplay::TerminalDisplay(int fd) : fd_(fd) {
  if (isatty(fd) == 1) {
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    write_fd_ = open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  }
}

TerminalDisplay::~TerminalDisplay() {
  if (write_fd_ >= 0) close(write_fd_);
}

// A terminal that changed its size is drawn afresh, so that what it shows
// never rests on cells it may have lost.
void TerminalDisplay::Draw(const ScreenModel& screen) {
  if (finished_ || broken_) return;
  TerminalSize size = CurrentSize();
  const ScreenModel* last = last_ && size == last_size_ ? &*last_ : nullptr;
  std::string bytes = EncodeFrame(last, screen, size);
  last_ = screen;
  last_size_ = size;
  // For a crash mid-run, on the descriptor that never blocks; without one a
  // crash leaves the colours as they were.
  if (!drawn_ && write_fd_ >= 0) RememberResetOutput(write_fd_, kTerminalReset);
  drawn_ = true;
  Write(bytes);
}

void TerminalDisplay::Bell() {
  if (finished_ || broken_) return;
  Write(std::string_view(&kBellByte, 1));
}

void TerminalDisplay::Finish() {
  if (finished_) return;
  if (!broken_) Write(EncodeFinish(drawn_, last_size_));
  if (drawn_) RememberResetOutput(-1, {});
  finished_ = true;
}

// The window size the terminal reports, as it is (any change of it means a
// fresh frame); a descriptor that reports none is taken as a full PC screen.
TerminalSize TerminalDisplay::CurrentSize() const {
  winsize window{};
  if (ioctl(fd_, TIOCGWINSZ, &window) != 0 || window.ws_row == 0 || window.ws_col == 0) return {};
  return {window.ws_row, window.ws_col};
}

// Writes everything, waiting a bounded time for a terminal that is slow to
// take it; a terminal that fails is given up for the rest of the run.
void TerminalDisplay::Write(std::string_view bytes) {
  int fd = write_fd_ >= 0 ? write_fd_ : fd_;
  while (!bytes.empty()) {
    ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready{fd, POLLOUT, 0};
      int got = poll(&ready, 1, kWriteWaitMs);
      if (got > 0 && (ready.revents & POLLOUT) != 0) continue;
      if (got < 0 && errno == EINTR) continue;
    }
    broken_ = true;
    last_.reset();
    return;
  }
}

}  // namespace platform
