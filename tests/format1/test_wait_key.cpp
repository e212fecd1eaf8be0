// WaitKey: a received byte replacing the local key of the same pass, the echo
// through coded output, each watchdog ending the wait with its bit, the idle
// bell and end, and a block after every pass that found nothing.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fakes/fake_platform.h"
#include "format1/print_coded.h"
#include "tools2/watchdogs.h"

namespace {

using std::string_literals::operator""s;

const std::string kF12 = "\0\x86"s;
constexpr double kNoonAndTen = 12 * 3600.0 + 10;

// A door with its defaults over an open fake line on COM2.
class WaitKeyTest : public ::testing::Test {
 protected:
  explicit WaitKeyTest(double start_of_day = 12 * 3600.0) : world(start_of_day) {
    door::InitDoor(world.door);
    fakes::OpenCallerLine(world);
  }

  fakes::FakeWorld world;
};

TEST_F(WaitKeyTest, AReceivedByteReplacesALocalKeyOfTheSamePass) {
  struct Case {
    std::string local, remote, key;
  };
  for (const Case& c : {Case{"a", "", "a"}, Case{"", "b", "b"}, Case{"a", "b", "b"}}) {
    SCOPED_TRACE(c.local + "/" + c.remote);
    if (!c.local.empty()) world.keyboard.Press(c.local, 1);
    if (!c.remote.empty()) world.line.Receive(c.remote, 1);
    EXPECT_EQ(door::WaitKey(world.door, 0), c.key);
    EXPECT_EQ(world.keyboard.Pending(), 0U) << "the local key of that pass is gone";
  }
  EXPECT_EQ(world.line.sent, "") << "no echo asked";
}

TEST_F(WaitKeyTest, EchoesThroughCodedOutput) {
  world.keyboard.Press("x");
  EXPECT_EQ(door::WaitKey(world.door, 1), "x");
  // An extended key is NUL and the scan code, shown and sent as two characters.
  world.keyboard.Press("\0;"s);
  EXPECT_EQ(door::WaitKey(world.door, 1), "\0;"s);
  EXPECT_EQ(world.line.sent, "x\0;"s);
  EXPECT_EQ(world.screen().At(1, 1).ch, 'x');
  EXPECT_EQ(world.screen().At(1, 2).ch, 0);
  EXPECT_EQ(world.screen().At(1, 3).ch, ';');
}

TEST_F(WaitKeyTest, EachWatchdogEndsTheWaitWithItsBit) {
  struct Case {
    const char* name;
    std::optional<double> abort_key_at, carrier_lost_at;
    bool limit_now;  // the time of the call is up at the next minute change
    std::int16_t abort_word;
  };
  const Case cases[] = {
      {"abort key", 5.0, std::nullopt, false, door::kAbortLocalKey},
      {"carrier lost", std::nullopt, 5.0, false, door::kAbortCarrier},
      {"time limit", std::nullopt, std::nullopt, true, door::kAbortTimeLimit},
      {"idle", std::nullopt, std::nullopt, false, door::kAbortIdle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::FakeWorld w;
    door::InitDoor(w.door);
    fakes::OpenCallerLine(w);
    if (c.abort_key_at) w.keyboard.Press(kF12, *c.abort_key_at);
    if (c.carrier_lost_at) w.line.LoseCarrier(*c.carrier_lost_at);
    if (c.limit_now) w.door.TimeLimit = door::MinuteClock(w.door);
    w.keyboard.Press("z", 400);

    EXPECT_EQ(door::WaitKey(w.door, 1), "");
    EXPECT_EQ(w.door.AbortWord, c.abort_word);
    EXPECT_EQ(w.keyboard.Pending(), 1U) << "the later key is still waiting";
    EXPECT_EQ(w.screen().RowText(1), "") << "the abort key is not echoed";
  }
}

// Minute changes of a wait started at 12:00:10 come at 49.5 s, 109.5 s,
// 169.5 s, 229.5 s and 289.5 s into it. The first wait of the run also counts
// a change at its first poll, since LastMinute starts at 0.
TEST(WaitKeyIdle, BellAtTheFourthMinuteChangeAndEndAtTheFifth) {
  struct Case {
    const char* name;
    bool first_wait_of_run;
    std::optional<double> key_at;
    int bells;
  };
  const Case cases[] = {
      {"key before the fourth change", false, 229.0, 0},
      {"key after the fourth change", false, 230.0, 1},
      {"first wait: key before its fourth change", true, 169.0, 0},
      {"first wait: key after its fourth change", true, 170.0, 1},
      {"no key", false, std::nullopt, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::FakeWorld world(kNoonAndTen);
    door::InitDoor(world.door);
    fakes::OpenCallerLine(world);
    if (!c.first_wait_of_run) door::MinuteTick(world.door);
    if (c.key_at) world.keyboard.Press("k", *c.key_at);

    std::string key = door::WaitKey(world.door, 0);
    EXPECT_EQ(world.screen().BellCount(), c.bells);
    EXPECT_EQ(world.line.sent, std::string(3 * static_cast<std::size_t>(c.bells), '\a'));
    if (c.key_at) {
      EXPECT_EQ(key, "k");
      EXPECT_EQ(world.door.AbortWord, 0);
    } else {
      EXPECT_EQ(key, "");
      EXPECT_EQ(world.door.AbortWord, door::kAbortIdle);
      EXPECT_GE(world.clock.Now(), 289.5);
      EXPECT_LT(world.clock.Now(), 289.5 + 0.3);
    }
  }
}

TEST_F(WaitKeyTest, OnceAbortedEveryWaitEndsAfterOnePoll) {
  world.door.AbortWord = door::kAbortCarrier;
  for (int wait = 1; wait <= 2; ++wait) {
    world.keyboard.Press("x");
    EXPECT_EQ(door::WaitKey(world.door, 1), "");
    EXPECT_EQ(world.keyboard.Reads(), wait);
    EXPECT_EQ(world.keyboard.Pending(), 0U) << "the key of that poll is lost";
  }
  EXPECT_EQ(world.waiter.blocks, 0);
  EXPECT_EQ(world.line.sent, "");
}

TEST_F(WaitKeyTest, BlocksAfterEveryPassThatFoundNothing) {
  world.keyboard.Press("x", 10);
  EXPECT_EQ(door::WaitKey(world.door, 0), "x");
  EXPECT_EQ(world.keyboard.Reads(), world.waiter.blocks + 1);
  EXPECT_GE(world.clock.Now(), 10.0);
  EXPECT_EQ(world.line.carrier_questions, world.keyboard.Reads()) << "one carrier question a pass";
}

}  // namespace
