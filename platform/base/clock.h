#pragma once

// Time as the door reads it: seconds since local midnight, and a stopwatch
// that keeps counting across midnight.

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

// Seconds from one reading of the clock to a later one. The clock returns to
// 0 at midnight, so a reading more than half a day below the earlier one has
// passed midnight; a smaller step back (a time correction, the autumn change
// of a local clock) counts as no time, and so does a reading more than half a
// day above the earlier one, which is such a step back across midnight.
double SecondsBetween(float earlier, float later);

// Seconds since it was started, summed over the readings it takes, so that a
// wait across midnight keeps counting and a clock set back lengthens a wait
// by no more than the time between two of its readings.
class Stopwatch {
 public:
  explicit Stopwatch(Clock& clock);
  // Reads the clock and adds the time since the last reading.
  double Elapsed();

 private:
  Clock& clock_;
  float last_;
  double elapsed_ = 0;
};

}  // namespace platform
