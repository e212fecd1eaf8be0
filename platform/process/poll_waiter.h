#pragma once

// The door's waits on Linux: poll on everything that can end one.

#include <set>

#include "platform/base/waiter.h"
#include "platform/console/console.h"
#include "platform/line/line.h"
#include "platform/process/parent_watch.h"
#include "platform/process/signals.h"

namespace platform {

// The real waits: writes queued output, mirrors the console, then sleeps in
// poll() on the local keyboard, the line, the signal descriptor and the watch
// on the door's parent until one of them has something or the time is up.
class PollWaiter : public Waiter {
 public:
  // Without a `parent` watch, the end of the door's parent goes unnoticed.
  PollWaiter(Line& line, Console& console, SignalWatch& signals, ParentWatch* parent = nullptr);

  void Block(double seconds) override;
  // Sleeps in poll() on the signal descriptor and the parent watch alone.
  void Pause(double seconds) override;
  // Sleeps in poll() on the keyboard, the line's room and the signals.
  void AwaitRoom(double seconds) override;

 private:
  // One sleep: writes and mirrors first, then polls the keyboard, the line
  // for `for_room`'s events, the signal descriptor and the parent watch.
  void Sleep(double seconds, bool for_room);
  // Takes what the signal descriptor and the parent watch reported.
  void TakeNotices(bool signalled, bool parent_gone);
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
  ParentWatch* parent_;
  // Descriptors that reported a hang-up or were invalid: they would make every
  // poll return at once, so they are left out from then on.
  std::set<int> hung_up_;
  // A sleep has come back at once for the line's loss: later ones sleep.
  bool line_loss_seen_ = false;
};

}  // namespace platform
