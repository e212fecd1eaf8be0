#pragma once

// How the door's waits sleep between passes, and the plain sleep of a program
// that has nothing else to wait on.

namespace platform {

// How the door's waits sleep between passes that found nothing to act on.
class Waiter {
 public:
  virtual ~Waiter() = default;
  // Writes queued output and mirrors the console, then blocks until a key, a
  // received byte, a hang-up, a signal, or `seconds` have passed (on a serial
  // device at most kMaxBlockSeconds, so its DCD is looked at four times a
  // second). With the fake clock of the tests it moves time on instead.
  virtual void Block(double seconds) = 0;
  // As Block, for a wait that takes no key or byte (another program's file
  // lock): keys and bytes that arrive meanwhile stay where they are and do
  // not end the sleep, so such a wait never spins on them; a signal does.
  // A waiter without a quieter way blocks as usual.
  virtual void Pause(double seconds) { Block(seconds); }
  // As Block, for the wait of a full output queue: the line wakes it when it
  // takes output (or sends what may lift an XOFF), not for received bytes,
  // which stay unread for the door's next key wait; keys, a hang-up and a
  // signal wake it as usual. A waiter without a way of its own blocks.
  virtual void AwaitRoom(double seconds) { Block(seconds); }
};

// The longest sleep of a wait on a serial device, and of the fakes' waits.
inline constexpr double kMaxBlockSeconds = 0.25;

// Sleeps for the time asked and notices nothing else: the waits of a program
// that has no line, keyboard or signal watch to wait on (a tool, a benchmark).
// A door hands its own waiter to everything that waits.
class SleepWaiter : public Waiter {
 public:
  void Block(double seconds) override;
};

}  // namespace platform
