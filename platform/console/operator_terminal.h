#pragma once

// The operator's own terminal as the local console: its keyboard read raw,
// with the quiet time of a lone ESC, and the display drawn on it.

#include <termios.h>

#include <chrono>
#include <optional>
#include <string>

#include "platform/base/clock.h"
#include "platform/console/console.h"
#include "platform/console/keyboard.h"
#include "platform/console/terminal_display.h"

namespace platform {

// How long a half-received escape sequence may wait for the rest before its
// ESC counts as the ESC key.
inline constexpr std::chrono::milliseconds kEscapeQuietTime{50};

// The keyboard of the door's own terminal, read in raw mode without ever
// blocking. The terminal's settings are saved and registered for restoring
// on every way out before raw mode is set. The quiet time of a lone ESC is
// timed on `clock`, the door's own.
class TerminalKeyboard : public Keyboard {
 public:
  TerminalKeyboard(int fd, Clock& clock);
  ~TerminalKeyboard() override;
  TerminalKeyboard(const TerminalKeyboard&) = delete;
  TerminalKeyboard& operator=(const TerminalKeyboard&) = delete;

  // Saves the settings and switches to raw mode; false when the descriptor
  // is no terminal or refuses.
  bool EnterRawMode();
  // Puts the saved settings back; later reads give no keys. Harmless to repeat.
  void Release();

  // One key per call, or empty when none is ready.
  std::string ReadKey() override;
  // The descriptor to poll, or -1 once the terminal is released or gone.
  int Descriptor() const override;
  double SecondsUntilTimeout() const override;

 private:
  bool ReadAvailable();
  // Seconds the escape sequence at the front of pending_ has waited so far.
  double PartialWaited() const;

  int fd_;
  Clock& clock_;
  termios saved_{};
  bool raw_ = false;
  bool released_ = false;
  bool gone_ = false;
  std::string pending_;
  // Started when the escape sequence now waiting at the front of pending_
  // began. Reading it adds the time since its last reading, so the const
  // timeout query may read it too.
  mutable std::optional<Stopwatch> partial_since_;
};

// The operator's terminal as the door's local console: its keyboard in raw
// mode and a display that mirrors the screen model onto it. Active only when
// both descriptors are terminals; otherwise there is no display and the
// keyboard gives no keys.
class OperatorTerminal {
 public:
  // The keyboard times its lone ESC on `clock`.
  explicit OperatorTerminal(Clock& clock, int in_fd = 0, int out_fd = 1);
  ~OperatorTerminal();
  OperatorTerminal(const OperatorTerminal&) = delete;
  OperatorTerminal& operator=(const OperatorTerminal&) = delete;

  bool Active() const { return active_; }
  Keyboard& Keys();
  // The display, or nullptr when the terminal is not active (or released).
  Display* Screen();
  // Restores the terminal's settings, resets its colours, shows the cursor and
  // moves it below the screen. The last Draw is the caller's business.
  // Harmless to repeat; also done by the destructor.
  void Release();

  // True when the console must stay headless: stdin or stdout is no
  // terminal, or either leads to the caller's line (`line_fd`, -1 for none),
  // whose caller must get neither the local drawing nor lose keys to it.
  static bool Headless(int line_fd, int in_fd = 0, int out_fd = 1);

 private:
  bool active_ = false;
  bool released_ = false;
  TerminalKeyboard keyboard_;
  TerminalDisplay display_;
  NoKeyboard no_keys_;
};

}  // namespace platform
