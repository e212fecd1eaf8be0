#include <gtest/gtest.h>
#include <time.h>

#include "platform/clock.h"

namespace {

// Seconds since local midnight as the C library reads the time of day.
double LibraryTimeOfDay() {
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
}

TEST(SystemClock, ReadsTheLocalTimeOfDayInHundredths) {
  platform::SystemClock clock;
  double before = LibraryTimeOfDay();
  double reading = clock.SecondsSinceMidnight();
  double after = LibraryTimeOfDay();
  EXPECT_GE(reading, 0);
  EXPECT_LT(reading, 86400);
  // Checked against both sides so a test run across midnight cannot fail it.
  bool between = reading >= before - 0.01 && reading < after + 1.0;
  bool across_midnight = after < before;
  EXPECT_TRUE(between || across_midnight) << before << " " << reading << " " << after;
}

}  // namespace
