// ModemResult over the fake line: which answer word decides, the connect
// line's tail, time limits (across midnight and a clock set back too), the
// local key that aborts, and texts too long for a string.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fakes/fake_platform.h"
#include "platform/base/failure.h"
#include "tools2/modem_result.h"

namespace {

using namespace std::string_literals;

struct Outcome {
  std::int16_t code;
  std::string text;
};

// A line opened on COM2 (so the fake reports received bytes); the door state
// is left untouched, as ModemResult needs none of it.
class ModemResultTest : public ::testing::Test {
 protected:
  explicit ModemResultTest(double start_of_day = 12 * 3600.0) : world(start_of_day) {
    std::int16_t line_status = 0;
    world.line.OpenPort(2, line_status, 8, 0, 2400, 3, 0);
    // A wait that never ends fails the test instead of hanging it.
    world.waiter.limit = 600;
  }

  Outcome Wait(std::int16_t mode, std::int16_t seconds) {
    Outcome outcome{-1, "not emptied"};
    outcome.code = door::ModemResult(world.door, outcome.text, mode, seconds);
    return outcome;
  }

  fakes::FakeWorld world;
};

struct WordCase {
  std::string received;
  std::int16_t code;
  std::string text;
};

TEST_F(ModemResultTest, FirstWordOfTheListFoundAnywhereDecides) {
  const std::vector<WordCase> cases = {
      {"\r\nOK\r\n", door::kModemOk, "OK"},
      {"RING\r\n", door::kModemRing, "RING"},
      {"RING\r\n\r\nOK\r\n", door::kModemOk, "OK"},
      {"BUSY\r\nERROR\r\nOK\r\n", door::kModemOk, "OK"},
      {"NO CARRIER\r\n", door::kModemNoCarrier, "NO CARRIER"},
      {"NO DIALTONE\r\n", door::kModemNoDialtone, "NO DIALTONE"},
      {"ERROR\r\n", door::kModemError, "ERROR"},
      {"VOICE\r\nBUSY\r\n", door::kModemBusy, "BUSY"},
      {"VOICE\r\n", door::kModemVoice, "VOICE"},
      {"CONNECT 2400\r\nNO CARRIER\r\n", door::kModemNoCarrier, "NO CARRIER"},
      {"xxRINGxx", door::kModemRing, "RING"},
  };
  for (const auto& c : cases) {
    world.line.Receive(c.received, 0.5);
    Outcome got = Wait(1, 10);
    EXPECT_EQ(got.code, c.code) << c.received;
    EXPECT_EQ(got.text, c.text) << c.received;
  }
}

TEST_F(ModemResultTest, ConnectLineThenSilenceEndsTwoSecondsLaterWithExactlyItsBytes) {
  world.line.Receive("CONNECT 2400\r\n", 1.0);
  Outcome got = Wait(0, 0);
  EXPECT_EQ(got.code, door::kModemConnect);
  EXPECT_EQ(got.text, "CONNECT 2400\r\n");
  EXPECT_GT(world.clock.Now(), 3.0);
  EXPECT_LE(world.clock.Now(), 3.05);
}

TEST_F(ModemResultTest, ConnectTailCollectsTheRestOfTheLineUntilTwoSeconds) {
  world.line.Receive("CONNECT 9600", 1.0);
  world.line.Receive("/ARQ\r\n", 2.5);
  world.line.Receive("late", 3.5);
  Outcome got = Wait(0, 0);
  EXPECT_EQ(got.code, door::kModemConnect);
  EXPECT_EQ(got.text, "CONNECT 9600/ARQ\r\n");
}

TEST_F(ModemResultTest, ConnectTailEndsAtTwentyBytesTestedBeforeTheClock) {
  world.line.Receive("CONNECT", 1.0);
  // One byte every 50 ms: the twentieth, at 2.0, ends the tail.
  for (int i = 1; i <= 25; ++i) world.line.Receive(std::string(1, 'a' + i - 1), 1.0 + 0.05 * i);
  Outcome got = Wait(0, 0);
  EXPECT_EQ(got.code, door::kModemConnect);
  EXPECT_EQ(got.text, "CONNECT" + std::string("abcdefghijklmnopqrst"));
  EXPECT_NEAR(world.clock.Now(), 2.0, 1e-9);
}

TEST_F(ModemResultTest, ConnectTailTakesEveryWaitingByteEvenPastTwenty) {
  world.line.Receive("CONNECT", 1.0);
  world.line.Receive(std::string(25, '5'), 1.5);
  Outcome got = Wait(0, 0);
  EXPECT_EQ(got.code, door::kModemConnect);
  EXPECT_EQ(got.text, "CONNECT" + std::string(25, '5'));
  EXPECT_NEAR(world.clock.Now(), 1.5, 1e-9);
}

TEST_F(ModemResultTest, ConnectTailDoesNotLookAtLocalKeys) {
  world.line.Receive("CONNECT 1200\r\n", 1.0);
  world.keyboard.Press("x", 1.5);
  Outcome got = Wait(0, 0);
  EXPECT_EQ(got.code, door::kModemConnect);
  EXPECT_EQ(world.keyboard.Pending(), 1U);
}

TEST_F(ModemResultTest, UnknownAnswersAreNotRecognised) {
  world.line.Receive("ok\r\n0\r\nconnect\r\n", 0.5);
  Outcome got = Wait(1, 3);
  EXPECT_EQ(got.code, door::kModemTimeOut);
  EXPECT_EQ(got.text, "ok\r\n0\r\nconnect\r\n");
  EXPECT_GT(world.clock.Now(), 3.0);
  EXPECT_LE(world.clock.Now(), 3.05);
}

// Without a time limit only a key ends the wait; every empty pass blocks once
// instead of spinning, and the bytes of the key's pass are dropped.
TEST_F(ModemResultTest, LocalKeyAbortsAnUntimedWait) {
  world.line.Receive("OK\r\n", 30);
  world.keyboard.Press("q", 30);
  Outcome got = Wait(0, 5);
  EXPECT_EQ(got.code, door::kModemLocalKey);
  EXPECT_EQ(got.text, "ABBORTED");
  EXPECT_NEAR(world.clock.Now(), 30.0, 1e-9);
  EXPECT_GE(world.waiter.blocks, 120);
  EXPECT_EQ(world.keyboard.Reads(), world.waiter.blocks + 1);
}

TEST_F(ModemResultTest, AnyModeButOneHasNoTimeLimit) {
  world.line.Receive("OK\r\n", 100);
  Outcome got = Wait(2, 1);
  EXPECT_EQ(got.code, door::kModemOk);
  EXPECT_NEAR(world.clock.Now(), 100.0, 1e-9);
}

TEST_F(ModemResultTest, ZeroSecondsEndsOnceTheClockHasMoved) {
  Outcome got = Wait(1, 0);
  EXPECT_EQ(got.code, door::kModemTimeOut);
  EXPECT_EQ(got.text, "");
  EXPECT_GT(world.clock.Now(), 0.0);
  EXPECT_LE(world.clock.Now(), 0.011);
}

TEST_F(ModemResultTest, NegativeSecondsEndsAfterOnePass) {
  world.line.Receive("RIN");
  Outcome got = Wait(1, -5);
  EXPECT_EQ(got.code, door::kModemTimeOut);
  EXPECT_EQ(got.text, "RIN");
  EXPECT_EQ(world.keyboard.Reads(), 1);
  EXPECT_EQ(world.waiter.blocks, 0);
}

TEST_F(ModemResultTest, FirstPassAlwaysRunsEvenWithNoTimeLeft) {
  world.line.Receive("OK\r\n");
  EXPECT_EQ(Wait(1, -5).code, door::kModemOk);
}

// The waiter reads nothing of the line but its bytes.
TEST_F(ModemResultTest, IgnoresPortCarrierAndAbortWord) {
  world.door.Port = 0;
  world.door.AbortWord = door::kAbortCarrier;
  world.line.LoseCarrier(0.1);
  world.line.Receive("BUSY\r\n", 1.0);
  Outcome got = Wait(1, 10);
  EXPECT_EQ(got.code, door::kModemBusy);
  EXPECT_EQ(world.line.carrier_questions, 0);
}

TEST_F(ModemResultTest, TextBeyondTheLongestStringIsARunTimeFailure) {
  world.line.Receive(std::string(32767, 'x'));
  EXPECT_EQ(Wait(1, 0).text.size(), 32767U);

  world.line.Receive(std::string(32768, 'x'));
  std::string text;
  EXPECT_THROW(door::ModemResult(world.door, text, 1, 0), platform::RunTimeFailure);
}

TEST_F(ModemResultTest, ConnectTailBeyondTheLongestStringIsARunTimeFailure) {
  world.line.Receive("CONNECT" + std::string(32760, 'x'));
  world.line.Receive("y", 0.5);
  std::string text;
  EXPECT_THROW(door::ModemResult(world.door, text, 0, 0), platform::RunTimeFailure);
}

// One second before midnight: a deadline taken then lies beyond every reading
// of the clock, which restarts at 0, yet both waits end on time.
class ModemResultAtMidnightTest : public ModemResultTest {
 protected:
  ModemResultAtMidnightTest() : ModemResultTest(86399.0) {}
};

TEST_F(ModemResultAtMidnightTest, TimedWaitEndsAfterItsSeconds) {
  Outcome got = Wait(1, 5);
  EXPECT_EQ(got.code, door::kModemTimeOut);
  EXPECT_GT(world.clock.Now(), 5.0);
  EXPECT_LE(world.clock.Now(), 5.05);
}

TEST_F(ModemResultAtMidnightTest, ConnectTailEndsAfterTwoSeconds) {
  world.line.Receive("CONNECT 2400\r\n", 0.5);
  Outcome got = Wait(0, 0);
  EXPECT_EQ(got.code, door::kModemConnect);
  EXPECT_EQ(got.text, "CONNECT 2400\r\n");
  EXPECT_GT(world.clock.Now(), 2.5);
  EXPECT_LE(world.clock.Now(), 2.55);
}

// The clock set back a little during a wait (a time correction, the autumn
// change of a local clock) costs the wait no time; it is no midnight, after
// which almost a whole day would seem to have passed. Both waits run on, each
// counting the time before and after the step.
TEST_F(ModemResultTest, AClockSetBackALittleDoesNotEndTheWaits) {
  struct Case {
    const char* name;
    double start_of_day, step_at, step;
  };
  const Case cases[] = {
      {"one second back", 12 * 3600.0, 1.0, -1.0},
      {"an hour back", 12 * 3600.0, 1.0, -3600.0},
      {"back across midnight", 1.0, 1.5, -10.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::FakeWorld w(c.start_of_day);
    std::int16_t line_status = 0;
    w.line.OpenPort(2, line_status, 8, 0, 2400, 3, 0);
    w.waiter.limit = 600;
    bool stepped = false;
    w.waiter.on_wake = [&] {
      if (!stepped && w.clock.Now() >= c.step_at) {
        w.clock.StepTimeOfDay(c.step);
        stepped = true;
      }
    };
    std::string text;
    EXPECT_EQ(door::ModemResult(w.door, text, 1, 5), door::kModemTimeOut);
    EXPECT_GT(w.clock.Now(), 5.0) << "the timed wait ended early";
    EXPECT_LE(w.clock.Now(), 5.0 + 0.3);

    // The connect line's two seconds, with the clock set back in the middle.
    stepped = false;
    double begun = w.clock.Now();
    w.line.Receive("CONNECT 2400\r\n", 0.5);
    const double step_at = c.step_at;
    w.waiter.on_wake = [&] {
      if (!stepped && w.clock.Now() >= begun + 0.5 + step_at / 2) {
        w.clock.StepTimeOfDay(c.step);
        stepped = true;
      }
    };
    EXPECT_EQ(door::ModemResult(w.door, text, 0, 0), door::kModemConnect);
    EXPECT_EQ(text, "CONNECT 2400\r\n");
    EXPECT_GT(w.clock.Now() - begun, 2.5) << "the connect tail ended early";
    EXPECT_LE(w.clock.Now() - begun, 2.5 + 0.3);
  }
}

}  // namespace
