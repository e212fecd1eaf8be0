// The wait for room in a full output queue: each watchdog ends it as it ends
// a key wait, and room coming back sends the text whole.

#include "format1/wait_steps.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fakes/fake_platform.h"
#include "format1/print_coded.h"
#include "tools2/watchdogs.h"

namespace {

constexpr double kMinute = 60.0;

// A call on COM2 whose caller has stopped taking output: the queue is full.
struct StalledCall {
  StalledCall() {
    door::InitDoor(world.door);
    fakes::OpenCallerLine(world);
    door::MinuteTick(world.door);
    world.line.output_full = true;
  }
  fakes::FakeWorld world;
};

// Each way a key wait ends also ends the wait for room, with the same bit;
// the output the caller was not taking is dropped, the caller's bytes stay
// for the next key wait, and that wait ends at once.
TEST(WaitForOutputRoom, EachWatchdogEndsTheWaitAndDropsTheOutput) {
  struct Case {
    const char* name;
    std::optional<double> abort_key_at, carrier_lost_at;
    bool limit_now;
    std::int16_t abort_word;
    double ends_by;  // seconds
  };
  const std::string f12("\0\x86", 2);
  const Case cases[] = {
      {"abort key", 5.0, std::nullopt, false, door::kAbortLocalKey, 5.5},
      {"carrier lost", std::nullopt, 5.0, false, door::kAbortCarrier, 5.5},
      {"time limit", std::nullopt, std::nullopt, true, door::kAbortTimeLimit, 61},
      {"idle", std::nullopt, std::nullopt, false, door::kAbortIdle, 5 * kMinute + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StalledCall call;
    fakes::FakeWorld& w = call.world;
    if (c.abort_key_at) w.keyboard.Press(f12, *c.abort_key_at);
    if (c.carrier_lost_at) w.line.LoseCarrier(*c.carrier_lost_at);
    if (c.limit_now) w.door.TimeLimit = door::MinuteClock(w.door);
    w.line.Receive("k", 1);
    w.keyboard.Press("z", 400);

    door::PrintCoded(w.door, "more", 0);
    EXPECT_EQ(w.door.AbortWord, c.abort_word);
    EXPECT_EQ(w.line.sent, "");
    EXPECT_EQ(w.line.output_drops, 1);
    EXPECT_LT(w.clock.Now(), c.ends_by);
    EXPECT_EQ(w.keyboard.Pending(), 1U) << "the later key is still waiting";
    if (c.carrier_lost_at) continue;
    EXPECT_EQ(w.line.ByteWaiting(), 1) << "the caller's byte was not taken";

    // Every later wait for room gives up at once, as every key wait does.
    w.line.output_full = true;
    int blocks = w.waiter.blocks;
    door::PrintCoded(w.door, "bye", 0);
    EXPECT_EQ(w.line.output_drops, 2);
    EXPECT_EQ(w.waiter.blocks, blocks);
    EXPECT_EQ(door::WaitKey(w.door, 0), "");
  }
}

// A caller who takes output again gets the text whole; the wait counted no
// abort and the bell before the idle limit was not queued for a full line.
TEST(WaitForOutputRoom, RoomComingBackSendsTheText) {
  StalledCall call;
  fakes::FakeWorld& w = call.world;
  w.waiter.on_wake = [&] {
    if (w.clock.Now() >= 4.5 * kMinute) w.line.output_full = false;
  };
  door::PrintCoded(w.door, "more", 0);
  EXPECT_EQ(w.door.AbortWord, 0);
  EXPECT_EQ(w.line.sent, "more");
  EXPECT_EQ(w.line.output_drops, 0);
  EXPECT_GE(w.clock.Now(), 4.5 * kMinute);
}

}  // namespace
