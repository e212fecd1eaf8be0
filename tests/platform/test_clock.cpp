// The system clock's time of day, the seconds between two readings across
// midnight or a clock set back, and the stopwatch that sums them.

#include <gtest/gtest.h>
#include <time.h>

#include "fakes/fake_platform.h"
#include "platform/base/clock.h"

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

// Only a step back of more than half a day is midnight; any smaller step back
// is the clock being set back, and no time passed.
TEST(SecondsBetween, MidnightIsAStepBackOfMoreThanHalfADay) {
  struct Case {
    float earlier, later;
    double seconds;
  };
  const Case cases[] = {
      {100.0f, 100.0f, 0},           {100.0f, 101.5f, 1.5},         {100.0f, 99.0f, 0},
      {50000.0f, 46400.0f, 0},       {86399.0f, 1.0f, 2.0},         {86399.5f, 0.25f, 0.75},
      {50000.0f, 1000.0f, 37400.0},  {43200.0f, 0.0f, 0},           {1.0f, 86395.0f, 0},
      {1000.0f, 44000.0f, 43000.0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(platform::SecondsBetween(c.earlier, c.later), c.seconds)
        << c.earlier << " to " << c.later;
  }
}

// The stopwatch sums its readings: across midnight it keeps counting, and a
// clock set back counts as no time.
TEST(Stopwatch, CountsAcrossMidnightAndThroughAClockSetBack) {
  fakes::FakeClock clock(86399.0);
  platform::Stopwatch watch(clock);
  clock.Advance(0.5);
  EXPECT_NEAR(watch.Elapsed(), 0.5, 1e-3);
  clock.Advance(1.0);
  EXPECT_NEAR(watch.Elapsed(), 1.5, 1e-3) << "over midnight";
  clock.StepTimeOfDay(-3600);
  EXPECT_NEAR(watch.Elapsed(), 1.5, 1e-3) << "set back an hour";
  clock.Advance(2.0);
  EXPECT_NEAR(watch.Elapsed(), 3.5, 1e-3) << "counting on after the step";
}

}  // namespace
