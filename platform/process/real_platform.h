#pragma once

// The real platform one run of a door uses, wired together.

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/clock.h"
#include "platform/console/console.h"
#include "platform/console/keyboard.h"
#include "platform/files/files.h"
#include "platform/line/serial_line.h"
#include "platform/process/parent_watch.h"
#include "platform/process/poll_waiter.h"
#include "platform/process/services.h"
#include "platform/process/signals.h"

namespace platform {

class OperatorTerminal;

// The real services for one run of a door in its node directory: the
// caller's line, the operator's console, the system clock, the poll waits
// with the signal watch, and the numbered files. Every door on this layer
// uses it the same way and then writes only the door:
//
//   int main() {
//     try {
//       platform::RealPlatform real;
//       door::Door door(real.Services());
//       door::InitDoor(door);
//       ...   // OpenPort once (port 0 for a local call), the door, CloseLine
//       real.Finish();
//     } catch (...) {
//       platform::RestoreTerminals();
//     }
//     return 0;
//   }
//
// What it takes care of:
// - Crash handlers are installed, and SIGHUP and SIGTERM are watched from the
//   start (SIGPIPE ignored meanwhile): while a line is open the first counts
//   as the carrier lost, also inside the line's own short waits (a full
//   output queue, writing out before a hang-up or at close). So does the end
//   of the process that started the door (ParentWatch).
// - The operator's terminal (the door's stdin and stdout) is taken only at
//   the end of the first OpenPort, port 0 included, because a host that runs
//   doors on a pty may hand the door its own terminal as the caller's line:
//   both would then put the same device into raw mode and give it back in
//   the wrong order, and the caller would see the local drawing and lose keys
//   to it. Until then the console model runs without a terminal (nothing is
//   drawn before the first wait anyway). It stays headless when stdin or
//   stdout is no terminal, is the caller's line, or cannot be set up.
class RealPlatform {
 public:
  // `node_dir` holds the door's files and dosdevices/; `terminal_in` and
  // `terminal_out` are the operator's terminal.
  explicit RealPlatform(std::filesystem::path node_dir = std::filesystem::current_path(),
                        int terminal_in = STDIN_FILENO, int terminal_out = STDOUT_FILENO);
  ~RealPlatform();
  RealPlatform(const RealPlatform&) = delete;
  RealPlatform& operator=(const RealPlatform&) = delete;

  platform::Services& Services() { return services_; }

  // Ends the run: gives the operator's terminal back as it was, closes the
  // line if the door left it open, and lets go of every descriptor the
  // platform holds (the operator's terminal's own, the signal and parent
  // watches'), so that what the program does after the call has them: the
  // gate's line in the system log needs two under an open-file limit the
  // call used up. The services wait for nothing after it. Harmless to
  // repeat, and done by the destructor too. The door refreshes the console
  // first.
  void Finish();

  // For the run's record: the kind of line the last OpenPort opened (kNone
  // for a local call; empty before any OpenPort went through), and how many
  // hang-up signals came so far.
  std::optional<platform::LineKind> OpenedLineKind() const { return opened_kind_; }
  int HangUpSignals() const { return signals_.Count(); }

 private:
  // Forward to the operator's terminal once it is taken; until then (and for
  // good on a headless run) no keys and nothing drawn.
  class LocalKeys : public platform::Keyboard {
   public:
    std::string ReadKey() override;
    int Descriptor() const override;
    double SecondsUntilTimeout() const override;
    platform::Keyboard* target = nullptr;
  };
  class LocalDisplay : public platform::Display {
   public:
    void Draw(const platform::ScreenModel& screen) override;
    void Bell() override;
    platform::Display* target = nullptr;
  };

  // Run at the end of every OpenPort: the operator's terminal becomes the
  // local console unless it is the caller's line or is no terminal.
  void LineOpened();

  int terminal_in_;
  int terminal_out_;
  bool terminal_wanted_;
  std::optional<platform::LineKind> opened_kind_;
  platform::SignalWatch signals_;
  platform::ParentWatch parent_;
  platform::SerialLine line_;
  LocalKeys keys_;
  LocalDisplay display_;
  platform::Console console_;
  platform::SystemClock clock_;
  platform::PollWaiter waiter_;
  platform::Files files_;
  platform::Services services_;
  std::unique_ptr<platform::OperatorTerminal> terminal_;
};

}  // namespace platform
