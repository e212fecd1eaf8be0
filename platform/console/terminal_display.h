#pragma once

// The local screen drawn on the operator's terminal: the frame encoder as a
// pure function, and the display that writes its bytes.

#include <optional>
#include <string>
#include <string_view>

#include "platform/console/console.h"
#include "platform/console/screen_model.h"

namespace platform {

// How much of the 25x80 screen the operator's terminal can show; rows and
// columns beyond it are not drawn.
struct TerminalSize {
  int rows = kScreenRows;
  int cols = kScreenCols;
  bool operator==(const TerminalSize&) const = default;
};

// The bytes that bring a terminal from showing `last` to showing `now`: only
// the cells that differ, each placed with a cursor move, coloured by SGR and
// written as the UTF-8 of its code page 437 glyph, then the cursor placed and
// shown or hidden. With no `last` the terminal is cleared and every cell is
// drawn. No byte of a cell ever reaches the terminal as itself unless it is
// printable ASCII. An unchanged screen gives no bytes at all.
std::string EncodeFrame(const ScreenModel* last, const ScreenModel& now, TerminalSize size = {});

// Colours reset, the cursor shown and line wrapping back on: what a terminal
// needs after the door drew on it. Plain constant bytes, so a crash handler
// may write them too.
inline constexpr std::string_view kTerminalReset = "\x1b[0m\x1b[?25h\x1b[?7h";

// Leaves the terminal as the door found it: the cursor below the screen
// (when `drawn`), colours reset, the cursor shown, line wrapping back on.
std::string EncodeFinish(bool drawn, TerminalSize size = {});

// Mirrors the screen model onto a terminal by descriptor, writing only what
// changed since the last Draw, in one write where the terminal takes it.
class TerminalDisplay : public Display {
 public:
  explicit TerminalDisplay(int fd = 1);
  ~TerminalDisplay() override;
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;

  void Draw(const ScreenModel& screen) override;
  void Bell() override;
  // Puts the terminal back for whatever runs after the door; later Draws and
  // Bells write nothing. Harmless to repeat.
  void Finish();

 private:
  TerminalSize CurrentSize() const;
  void Write(std::string_view bytes);

  int fd_;
  // The terminal opened again as a description of its own, without
  // blocking, so that a terminal which stops taking output costs a bounded
  // wait; -1 when it cannot be, and fd_ is written instead.
  int write_fd_ = -1;
  std::optional<ScreenModel> last_;
  TerminalSize last_size_;
  bool drawn_ = false;
  bool finished_ = false;
  // Set once a write failed for good (the terminal went away); nothing more
  // is written then, so a dead terminal costs the door no time.
  bool broken_ = false;
};

}  // namespace platform
