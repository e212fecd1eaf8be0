#pragma once

#include <set>

#include "platform/console/console.h"
#include "platform/line/line.h"
#include "platform/process/signals.h"
#include "platform/process/waiter.h"

namespace platform {

// The real waits: writes queued output, mirrors the console, then sleeps in
// poll() on the local keyboard, the line and the signal descriptor until one
// of them has something or the time is up.
class PollWaiter : public Waiter {
 public:
  PollWaiter(Line& line, Console& console, SignalWatch& signals);

  void Block(double seconds) override;
  // Sleeps in poll() on the signal descriptor alone.
  void Pause(double seconds) override;
  // Sleeps in poll() on the keyboard, the line's room and the signals.
  void AwaitRoom(double seconds) override;

 private:
  // One sleep: writes and mirrors first, then polls the keyboard, the line
  // for `for_room`'s events and the signal descriptor.
  void Sleep(double seconds, bool for_room);
  // True for a descriptor worth polling: open, and not one that hung up.
  bool Pollable(int fd) const;
  // How long poll may sleep, in whole milliseconds, at least 1: the wait's
  // own time, the line's carrier interval and the keyboard's lone-ESC time.
  int TimeoutMs(double seconds) const;
  // Writes what the line takes of its queue and mirrors the console, as
  // before every sleep.
  void CatchUp();

  Line& line_;
  Console& console_;
  SignalWatch& signals_;
  // Descriptors that reported a hang-up or were invalid: they would make every
  // poll return at once, so they are left out from then on.
  std::set<int> hung_up_;
};

}  // namespace platform
