#pragma once

#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/poll_waiter.h"
#include "platform/serial_line.h"
#include "platform/services.h"
#include "platform/signals.h"

namespace platform {
class OperatorTerminal;
}

namespace gate {

// The real services for one run in the current directory: the caller's line,
// the operator's console, the system clock, the poll waits with the signal
// watch, and the numbered files.
//
// The operator's terminal is taken only once the line is open, because it
// may turn out to be the caller's line itself: both would then put the same
// device into raw mode and give it back in the wrong order. Until then the
// console model runs without a terminal (nothing is drawn before the first
// wait anyway).
class RealPlatform {
 public:
  RealPlatform();
  ~RealPlatform();
  RealPlatform(const RealPlatform&) = delete;
  RealPlatform& operator=(const RealPlatform&) = delete;

  platform::Services& Services() { return services_; }

  // For RunGate's line-opened hook: the operator's terminal becomes the
  // local console unless it is the caller's line or is no terminal.
  void LineOpened();

  // Gives the operator's terminal back as it was; harmless to repeat.
  void Finish();

  // For the run's record: the kind of line open now (kNone when none is),
  // and how many hang-up signals came so far.
  platform::LineKind LineKind() const { return line_.Kind(); }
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

  bool terminal_wanted_;
  platform::SignalWatch signals_;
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

}  // namespace gate
