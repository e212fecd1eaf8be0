#pragma once

namespace platform {

// Seconds since local midnight, in hundredths, as a single-precision value that
// returns to 0 at midnight. Everything that reads time goes through this.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual float SecondsSinceMidnight() = 0;
};

// The machine's local time of day.
class SystemClock : public Clock {
 public:
  float SecondsSinceMidnight() override;
};

}  // namespace platform
