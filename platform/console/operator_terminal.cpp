// The operator's terminal on Linux: raw mode and its undo, keys through the
// decoder, and the check that keeps the console off the caller's line.

#include "platform/console/operator_terminal.h"

#include <poll.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/crash_path.h"
#include "platform/base/same_device.h"
#include "platform/base/wipe.h"
#include "platform/console/key_decoder.h"

namespace platform {
namespace {

constexpr char kEscKey = '\x1b';
// Enough for any key sequence and a burst of typing; the rest waits in the
// terminal until these keys are taken.
constexpr std::size_t kReadChunk = 256;
constexpr double kQuietSeconds = std::chrono::duration<double>(kEscapeQuietTime).count();

// Raw mode: every key as it is typed, no echo, no signals from Ctrl-C or
// Ctrl-Z (they are keys of the door's own), no flow control, 8-bit bytes.
// Reads never block even without O_NONBLOCK on the shared descriptor. Output
// processing is left as it was, so anything else written to the terminal
// still gets its line ends.
termios RawSettings(termios settings) {
  settings.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  settings.c_cflag |= CS8;
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  return settings;
}

}  // namespace

TerminalKeyboard::TerminalKeyboard(int fd, Clock& clock) : fd_(fd), clock_(clock) {}

TerminalKeyboard::~TerminalKeyboard() { Release(); }

// The settings are registered before they are changed, so a signal at any
// moment after this point finds them.
bool TerminalKeyboard::EnterRawMode() {
  if (raw_) return true;
  if (isatty(fd_) != 1 || tcgetattr(fd_, &saved_) != 0) return false;
  RememberTerminal(fd_, saved_);
  termios raw = RawSettings(saved_);
  if (tcsetattr(fd_, TCSANOW, &raw) != 0) {
    ForgetTerminal(fd_);
    return false;
  }
  raw_ = true;
  return true;
}

void TerminalKeyboard::Release() {
  if (!raw_ || released_) return;
  released_ = true;
  tcsetattr(fd_, TCSANOW, &saved_);
  ForgetTerminal(fd_);
  // Keys read and never taken can be a password typed on a local call.
  WipeText(pending_);
  partial_since_.reset();
}

// Decodes what was already read before reading more, so at most one chunk of
// input waits here; a sequence that stays unfinished for the quiet time gives
// its ESC as the ESC key and the bytes after it as keys of their own.
std::string TerminalKeyboard::ReadKey() {
  if (!raw_ || released_) return {};
  for (;;) {
    KeyMatch match = DecodeKey(pending_);
    if (match.match != Match::Partial) {
      pending_.erase(0, match.used);
      // Keys can be a password typed on a local call: the taken ones are
      // wiped once nothing is left waiting.
      if (pending_.empty()) WipeText(pending_);
      partial_since_.reset();
      if (match.match == Match::Complete) return match.key;
      continue;
    }
    if (!pending_.empty() && !partial_since_) partial_since_.emplace(clock_);
    if (ReadAvailable()) continue;
    if (!pending_.empty() && PartialWaited() >= kQuietSeconds) {
      pending_.erase(0, 1);
      partial_since_.reset();
      return std::string(1, kEscKey);
    }
    return {};
  }
}

int TerminalKeyboard::Descriptor() const { return raw_ && !released_ && !gone_ ? fd_ : -1; }

// Zero while a whole key is already waiting, the rest of the quiet time while
// a sequence is unfinished, negative when nothing is pending.
double TerminalKeyboard::SecondsUntilTimeout() const {
  if (!raw_ || released_ || pending_.empty()) return -1;
  if (DecodeKey(pending_).match != Match::Partial || !partial_since_) return 0;
  double left = kQuietSeconds - PartialWaited();
  return left > 0 ? left : 0;
}

// Appends what the terminal has ready, without waiting; true when bytes came.
// A terminal that hung up or failed is read no more.
bool TerminalKeyboard::ReadAvailable() {
  if (gone_) return false;
  pollfd ready{fd_, POLLIN, 0};
  int got = poll(&ready, 1, 0);
  if (got < 0) {
    if (errno != EINTR && errno != EAGAIN) gone_ = true;
    return false;
  }
  if (got == 0) return false;
  if ((ready.revents & POLLIN) != 0) {
    char buffer[kReadChunk];
    ssize_t count = read(fd_, buffer, sizeof buffer);
    if (count > 0) {
      pending_.append(buffer, static_cast<std::size_t>(count));
      explicit_bzero(buffer, sizeof buffer);
      return true;
    }
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) return false;
    // A failed read, or the end of input of a terminal that hung up.
    if (count < 0 || (ready.revents & POLLHUP) != 0) gone_ = true;
    return false;
  }
  if ((ready.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) gone_ = true;
  return false;
}

double TerminalKeyboard::PartialWaited() const {
  return partial_since_ ? partial_since_->Elapsed() : 0;
}

OperatorTerminal::OperatorTerminal(Clock& clock, int in_fd, int out_fd)
    : keyboard_(in_fd, clock), display_(out_fd) {
  active_ = isatty(in_fd) == 1 && isatty(out_fd) == 1 && keyboard_.EnterRawMode();
}

OperatorTerminal::~OperatorTerminal() { Release(); }

Keyboard& OperatorTerminal::Keys() {
  if (active_) return keyboard_;
  return no_keys_;
}

Display* OperatorTerminal::Screen() { return active_ && !released_ ? &display_ : nullptr; }

// The finishing bytes go out before the settings are put back, while the
// terminal is still the door's.
void OperatorTerminal::Release() {
  if (released_) return;
  released_ = true;
  if (!active_) return;
  display_.Finish();
  keyboard_.Release();
}

bool OperatorTerminal::Headless(int line_fd, int in_fd, int out_fd) {
  if (isatty(in_fd) != 1 || isatty(out_fd) != 1) return true;
  return line_fd >= 0 && (SameDevice(line_fd, in_fd) || SameDevice(line_fd, out_fd));
}

}  // namespace platform
