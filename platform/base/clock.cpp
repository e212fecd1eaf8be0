// The system's local time of day, and the time between two readings across
// midnight.

#include "platform/base/clock.h"

#include <time.h>

namespace platform {
namespace {

constexpr long kSecondsPerMinute = 60;
constexpr long kSecondsPerHour = 3600;
constexpr long kLastSecondOfMinute = 59;
constexpr long kNanosecondsPerHundredth = 10'000'000;
constexpr float kHundredthsPerSecond = 100.0f;
constexpr double kSecondsPerDay = 24.0 * 60.0 * 60.0;
constexpr double kHalfDay = kSecondsPerDay / 2;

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

double SecondsBetween(float earlier, float later) {
  double step = static_cast<double>(later) - static_cast<double>(earlier);
  if (step < -kHalfDay) step += kSecondsPerDay;
  if (step > kHalfDay) step -= kSecondsPerDay;
  return step > 0 ? step : 0;
}

Stopwatch::Stopwatch(Clock& clock) : clock_(clock), last_(clock.SecondsSinceMidnight()) {}

double Stopwatch::Elapsed() {
  float now = clock_.SecondsSinceMidnight();
  elapsed_ += SecondsBetween(last_, now);
  last_ = now;
  return elapsed_;
}

}  // namespace platform
