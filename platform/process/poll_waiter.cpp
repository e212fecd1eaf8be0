// The door's waits in poll(), and how long each may sleep.

#include "platform/process/poll_waiter.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace platform {
namespace {

constexpr double kMillisecondsPerSecond = 1000.0;
constexpr int kMinTimeoutMs = 1;

// A sleep in whole milliseconds for poll, at least 1, rounded up so a wait
// never wakes a little early and spins.
int WholeMilliseconds(double seconds) {
  if (!(seconds > 0)) return kMinTimeoutMs;
  return std::max(kMinTimeoutMs, static_cast<int>(std::ceil(seconds * kMillisecondsPerSecond)));
}

}  // namespace

PollWaiter::PollWaiter(Line& line, Console& console, SignalWatch& signals, ParentWatch* parent)
    : line_(line), console_(console), signals_(signals), parent_(parent) {}

bool PollWaiter::Pollable(int fd) const { return fd >= 0 && hung_up_.count(fd) == 0; }

// The earliest of the wait's own time, the interval that keeps a serial DCD
// looked at often, and the keyboard's lone-ESC time. A pseudo-terminal or a
// socket wakes the wait by itself when the caller goes, so it needs no cap.
int PollWaiter::TimeoutMs(double seconds) const {
  double wait = seconds;
  double carrier = line_.CarrierCheckSeconds();
  if (carrier > 0) wait = std::min(wait, carrier);
  double escape = console_.Keys().SecondsUntilTimeout();
  if (escape >= 0) wait = std::min(wait, escape);
  return WholeMilliseconds(wait);
}

void PollWaiter::CatchUp() {
  line_.FlushSome();
  console_.Refresh();
}

void PollWaiter::Block(double seconds) { Sleep(seconds, false); }

void PollWaiter::AwaitRoom(double seconds) { Sleep(seconds, true); }

// A line lost since the last sleep offers no descriptor, so its poll would
// have no event to wake on: when a read or a write met the caller's end
// after the pass had asked for the carrier, the wait would sleep on to the
// next minute with the caller gone. It comes back at once instead, once, and
// the pass sees the loss.
void PollWaiter::Sleep(double seconds, bool for_room) {
  CatchUp();

  int line_fd = line_.Descriptor();
  if (line_.IsOpen() && line_fd < 0 && !line_loss_seen_) {
    line_loss_seen_ = true;
    return;
  }
  pollfd fds[4];
  nfds_t count = 0;
  int keyboard_fd = console_.Keys().Descriptor();
  if (Pollable(keyboard_fd)) fds[count++] = {keyboard_fd, POLLIN, 0};
  bool line_polled = Pollable(line_fd) && line_fd != keyboard_fd;
  if (line_polled) fds[count++] = {line_fd, line_.WaitEvents(for_room), 0};
  int signal_fd = signals_.Descriptor();
  if (signal_fd >= 0) fds[count++] = {signal_fd, POLLIN, 0};
  int parent_fd = parent_ != nullptr ? parent_->Descriptor() : -1;
  if (parent_fd >= 0) fds[count++] = {parent_fd, POLLIN, 0};

  // An interrupted poll is a short wait like any other: the caller's loop
  // runs its checks and comes back. The line hears what its poll said, or
  // that it said nothing.
  if (poll(fds, count, TimeoutMs(seconds)) <= 0) {
    if (line_polled) line_.Polled(0);
    return;
  }

  bool signalled = false;
  bool parent_gone = false;
  for (nfds_t i = 0; i < count; ++i) {
    const pollfd& entry = fds[i];
    if (entry.fd == signal_fd) {
      signalled = (entry.revents & POLLIN) != 0;
      continue;
    }
    if (entry.fd == parent_fd) {
      parent_gone = entry.revents != 0;
      continue;
    }
    if ((entry.revents & kLineGoneEvents) != 0) hung_up_.insert(entry.fd);
    if (entry.fd != line_fd || !line_polled) continue;
    line_.Polled(entry.revents);
    if ((entry.revents & (POLLOUT | (for_room ? POLLIN : 0))) != 0) line_.FlushSome();
  }
  TakeNotices(signalled, parent_gone);
}

// The parent's end first: a second hang-up signal ends the door at once.
void PollWaiter::TakeNotices(bool signalled, bool parent_gone) {
  if (parent_gone) parent_->Handle(line_);
  if (signalled) signals_.Handle(line_);
}

// Neither the keyboard nor the line is polled, so keys and bytes that no one
// reads during this wait cannot wake it again and again; the lone-ESC time
// does not shorten it either, as no key is read until it is over.
void PollWaiter::Pause(double seconds) {
  CatchUp();
  pollfd fds[2];
  nfds_t count = 0;
  int signal_fd = signals_.Descriptor();
  if (signal_fd >= 0) fds[count++] = {signal_fd, POLLIN, 0};
  int parent_fd = parent_ != nullptr ? parent_->Descriptor() : -1;
  if (parent_fd >= 0) fds[count++] = {parent_fd, POLLIN, 0};
  int timeout = WholeMilliseconds(std::min(seconds, kMaxBlockSeconds));
  if (poll(fds, count, timeout) <= 0) return;
  bool signalled = false;
  bool parent_gone = false;
  for (nfds_t i = 0; i < count; ++i) {
    if (fds[i].fd == signal_fd) signalled = (fds[i].revents & POLLIN) != 0;
    if (fds[i].fd == parent_fd) parent_gone = fds[i].revents != 0;
  }
  TakeNotices(signalled, parent_gone);
}

}  // namespace platform
