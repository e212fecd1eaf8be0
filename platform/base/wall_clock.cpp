// The system's calendar time in whole seconds.

#include "platform/base/wall_clock.h"

#include <time.h>

namespace platform {

// clock_gettime rather than time(): one call for every reading of the wall
// clock, the same one the time of day is read with.
std::int64_t SystemWallClock::SecondsSinceEpoch() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec);
}

}  // namespace platform
