#include "tools2/watchdogs.h"

#include <gtest/gtest.h>

#include <vector>

#include "fakes/fake_platform.h"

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

TEST(TimeUp, ALimitPastMidnightNeverEndsTheCall) {
  for (double start : {1410 * kMinute, 1439 * kMinute + 50, kDay - 0.4}) {
    fakes::FakeWorld world(start);
    door::InitDoor(world.door);
    EXPECT_GE(world.door.TimeLimit, 1440);
    // Two hours in steps of 10 s, through midnight and back from 0.
    for (int step = 0; step < 720; ++step) {
      ASSERT_EQ(door::TimeUp(world.door), 0) << "start " << start << " s, step " << step;
      world.clock.Advance(10);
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
