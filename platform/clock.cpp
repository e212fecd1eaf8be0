#include "platform/clock.h"

#include <time.h>

namespace platform {
namespace {

constexpr long kSecondsPerMinute = 60;
constexpr long kSecondsPerHour = 3600;
constexpr long kLastSecondOfMinute = 59;
constexpr long kNanosecondsPerHundredth = 10'000'000;
constexpr float kHundredthsPerSecond = 100.0f;

}  // namespace

// Local time of day to the hundredth, counted in whole hundredths first so the
// single-precision result is as close as float allows.
float SystemClock::SecondsSinceMidnight() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  // A leap second reads as second 60; folding it into 59 keeps the day's
  // clock below 86400.
  long second = local.tm_sec > kLastSecondOfMinute ? kLastSecondOfMinute : local.tm_sec;
  long hundredths = (local.tm_hour * kSecondsPerHour + local.tm_min * kSecondsPerMinute + second) *
                        static_cast<long>(kHundredthsPerSecond) +
                    now.tv_nsec / kNanosecondsPerHundredth;
  return static_cast<float>(hundredths) / kHundredthsPerSecond;
}

}  // namespace platform
