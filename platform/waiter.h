#pragma once

namespace platform {

// How the door's waits sleep between passes that found nothing to act on.
class Waiter {
 public:
  virtual ~Waiter() = default;
  // Writes queued output and mirrors the console, then blocks until a key, a
  // received byte, a hang-up, a signal, or `seconds` have passed (capped at
  // 0.25 s so a serial DCD is looked at four times a second). With the fake
  // clock of the tests it moves time on instead.
  virtual void Block(double seconds) = 0;
};

inline constexpr double kMaxBlockSeconds = 0.25;

}  // namespace platform
