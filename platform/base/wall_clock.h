#pragma once

// The date and time as the calendar has them: seconds since the epoch, for
// what must outlast one call and be compared across days (the gate's tally
// of failed challenges). The door's own waits read the time of day instead.

#include <cstdint>

namespace platform {

// Seconds since 1970-01-01 00:00 UTC. Tests hand in one they move by hand.
class WallClock {
 public:
  virtual ~WallClock() = default;
  virtual std::int64_t SecondsSinceEpoch() = 0;
};

// The system's real-time clock (CLOCK_REALTIME).
class SystemWallClock : public WallClock {
 public:
  std::int64_t SecondsSinceEpoch() override;
};

}  // namespace platform
