// The minute clock and the watchdogs of every wait: minute changes around
// midnight, the time limit that wraps with the day, and the carrier.

#include "tools2/watchdogs.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fakes/fake_platform.h"
#include "format1/print_coded.h"

namespace {

constexpr double kMinute = 60.0;
constexpr double kDay = 86400.0;

TEST(MinuteClock, RoundsTheReadingHalfToEvenBeforeDividing) {
  struct Case {
    double seconds;
    std::int32_t minute;
  };
  const Case cases[] = {
      {0.0, 0},       {59.49, 0},     {59.5, 1},        {60.5, 1},        {119.49, 1},
      {119.5, 2},     {36000.0, 600}, {86339.49, 1438}, {86399.49, 1439}, {86399.5, 1440},
      {86399.99, 1440},
  };
  fakes::FakeWorld world;
  for (const Case& c : cases) {
    world.clock.SetTimeOfDay(c.seconds);
    EXPECT_EQ(door::MinuteClock(world.door), c.minute) << "at " << c.seconds << " s";
  }
}

TEST(MinuteTick, FirstTickOfTheRunSeesAChangeUnlessInMinuteZero) {
  struct Case {
    double seconds;
    std::int16_t first;
  };
  for (const Case& c : {Case{12 * 3600.0, 1}, Case{30.0, 0}, Case{59.5, 1}}) {
    fakes::FakeWorld world(c.seconds);
    EXPECT_EQ(door::MinuteTick(world.door), c.first) << "at " << c.seconds << " s";
    EXPECT_EQ(door::MinuteTick(world.door), 0) << "no change since the first tick";
  }
}

TEST(MinuteTick, MidnightGivesTwoChangesWithinHalfASecond) {
  fakes::FakeWorld world(86399.0);
  door::MinuteTick(world.door);
  EXPECT_EQ(world.door.LastMinute, 1439);

  world.clock.Advance(0.4);
  EXPECT_EQ(door::MinuteTick(world.door), 0);
  world.clock.Advance(0.1);
  EXPECT_EQ(door::MinuteTick(world.door), 1);
  EXPECT_EQ(world.door.LastMinute, 1440);
  world.clock.Advance(0.5);
  EXPECT_EQ(door::MinuteTick(world.door), 1);
  EXPECT_EQ(world.door.LastMinute, 0);
  world.clock.Advance(30);
  EXPECT_EQ(door::MinuteTick(world.door), 0);
}

TEST(TimeUp, ThirtyMinutesAfterInitDoorTheCallIsUp) {
  fakes::FakeWorld world(600 * kMinute);
  door::InitDoor(world.door);
  EXPECT_EQ(world.door.TimeLimit, 630);

  // Minute 631 begins half a second before 631:00.
  world.clock.SetTimeOfDay(631 * kMinute - 0.51);
  EXPECT_EQ(door::TimeUp(world.door), 0);
  world.clock.SetTimeOfDay(631 * kMinute - 0.5);
  EXPECT_EQ(door::TimeUp(world.door), 1);
  EXPECT_EQ(world.door.AbortWord, 0) << "TimeUp leaves bit 2 to its callers";
}

// The limit wraps at midnight with the minute clock: walking the clock on in
// half seconds from InitDoor, the time is first up at the minute after the
// thirtieth (each minute beginning half a second early), also when that lies
// past midnight or in the last half second of the day, and it stays up for
// hours, through midnight.
TEST(TimeUp, TheLimitWrapsPastMidnight) {
  struct Case {
    const char* name;
    double start;     // time of day at InitDoor, seconds
    double first_up;  // time of day at which TimeUp first returns 1
  };
  const Case cases[] = {
      {"10:00", 600 * kMinute, 631 * kMinute - 0.5},
      {"23:45", 1425 * kMinute, 16 * kMinute - 0.5},
      {"23:30: limit 1440, up at minute 1", 1410 * kMinute, 1 * kMinute - 0.5},
      {"23:29:29: up in the last half second", 1409 * kMinute + 29, kDay - 0.5},
      {"23:59:50", 1439 * kMinute + 50, 30 * kMinute - 0.5},
      {"minute 1440", kDay - 0.5, 31 * kMinute - 0.5},
  };
  constexpr double kStep = 0.5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::FakeWorld world(c.start);
    door::InitDoor(world.door);
    double up_after = c.first_up - c.start;
    if (up_after < 0) up_after += kDay;
    for (double elapsed = 0; elapsed < up_after; elapsed += kStep) {
      world.clock.SetTimeOfDay(c.start);
      world.clock.Advance(elapsed);
      ASSERT_EQ(door::TimeUp(world.door), 0) << "up early, " << elapsed << " s in";
    }
    for (double elapsed = up_after; elapsed < up_after + 11 * 3600.0; elapsed += kMinute) {
      world.clock.SetTimeOfDay(c.start);
      world.clock.Advance(elapsed);
      ASSERT_EQ(door::TimeUp(world.door), 1) << "not up " << elapsed << " s in";
    }
  }
}

TEST(TimeUp, ACarrierLossCountsOnlyWhileThePortIsSet) {
  fakes::FakeWorld world;
  door::InitDoor(world.door);
  std::int16_t status = 0;
  world.line.OpenPort(2, status, 8, 0, 2400, 3, 0);
  world.line.LoseCarrier();

  EXPECT_EQ(door::TimeUp(world.door), 0);
  EXPECT_EQ(world.door.AbortWord, 0) << "Port 0: the answer is ignored";
  EXPECT_EQ(world.line.carrier_questions, 1) << "but the carrier is still asked";

  world.door.Port = 2;
  EXPECT_EQ(door::TimeUp(world.door), 0) << "the carrier never goes into the result";
  EXPECT_EQ(world.door.AbortWord, door::kAbortCarrier);
}

TEST(CloseLine, ClosesThePortOnlyWhenOneIsSet) {
  fakes::FakeWorld world;
  door::InitDoor(world.door);
  std::int16_t status = 0;
  world.line.OpenPort(2, status, 8, 0, 2400, 3, 0);

  door::CloseLine(world.door);
  EXPECT_FALSE(world.line.closed);

  world.door.Port = 2;
  door::CloseLine(world.door);
  EXPECT_TRUE(world.line.closed);
  EXPECT_EQ(world.door.Port, 2);
}

// A wait that blocks for SecondsUntilMinuteChange must wake in the new minute,
// and not long after it: at every moment of the day, midnight included.
TEST(SecondsUntilMinuteChange, WakesJustPastTheNextChangeAllDay) {
  fakes::FakeWorld world;
  std::vector<double> starts = {0.0, 59.49, 59.5, 86399.0, 86399.49, 86399.5, 86399.6, 86399.99};
  for (double t = 0.0; t < kDay; t += 13.37) starts.push_back(t);
  for (double start : starts) {
    world.clock.SetTimeOfDay(start);
    std::int32_t minute = door::MinuteClock(world.door);
    double seconds = door::SecondsUntilMinuteChange(world.door);
    ASSERT_GT(seconds, 0.0);
    ASSERT_LE(seconds, kMinute + 0.02);

    world.clock.SetTimeOfDay(start);
    world.clock.Advance(seconds - 0.02);
    ASSERT_EQ(door::MinuteClock(world.door), minute) << "woke early, start " << start;
    world.clock.SetTimeOfDay(start);
    world.clock.Advance(seconds);
    ASSERT_NE(door::MinuteClock(world.door), minute) << "slept short, start " << start;
  }
}

}  // namespace
