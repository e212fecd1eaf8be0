// PollKey: one look at both keyboards that never waits or moves time, a byte
// from the caller winning over a local key, and extended keys read whole.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "fakes/fake_platform.h"
#include "format1/poll_key.h"

namespace {

using namespace std::string_literals;

inline constexpr char kF12 = '\x86';

class PollKeyTest : public ::testing::Test {
 protected:
  PollKeyTest() {
    door::InitDoor(world.door);
    fakes::OpenCallerLine(world);
  }

  // PollKey must never wait or move time.
  void TearDown() override {
    EXPECT_EQ(world.waiter.blocks, 0);
    EXPECT_EQ(world.clock.Now(), 0.0);
  }

  fakes::FakeWorld world;
};

TEST_F(PollKeyTest, NothingWaitingGivesEmptyAfterOneLook) {
  EXPECT_EQ(door::PollKey(world.door), "");
  EXPECT_EQ(world.keyboard.Reads(), 1);
}

TEST_F(PollKeyTest, ReturnsALocalKey) {
  world.keyboard.Press("a");
  EXPECT_EQ(door::PollKey(world.door), "a");
  EXPECT_EQ(door::PollKey(world.door), "");
}

TEST_F(PollKeyTest, ReceivedByteWinsAndTheLocalKeyIsDropped) {
  world.keyboard.Press("a");
  world.line.Receive("xy");
  EXPECT_EQ(door::PollKey(world.door), "x");
  EXPECT_EQ(world.keyboard.Pending(), 0U);
  EXPECT_EQ(door::PollKey(world.door), "y");
  EXPECT_EQ(door::PollKey(world.door), "");
}

TEST_F(PollKeyTest, ReceivedNulIsOneCharacter) {
  world.line.Receive("\0"s);
  EXPECT_EQ(door::PollKey(world.door), "\0"s);
}

TEST_F(PollKeyTest, ExtendedKeyInOneReadIsNotReadAgain) {
  world.keyboard.Press("\0"s + kF12);
  world.keyboard.Press("b");
  EXPECT_EQ(door::PollKey(world.door), "\0"s + kF12);
  EXPECT_EQ(world.keyboard.Reads(), 1);
  EXPECT_EQ(world.keyboard.Pending(), 1U);
}

TEST_F(PollKeyTest, LoneLocalNulTakesTheNextReadAsItsKeyCode) {
  world.keyboard.Press("\0"s);
  world.keyboard.Press(std::string(1, kF12));
  EXPECT_EQ(door::PollKey(world.door), "\0"s + kF12);
  EXPECT_EQ(world.keyboard.Reads(), 2);
}

TEST_F(PollKeyTest, LoneLocalNulWithNothingAfterItStaysALoneNul) {
  world.keyboard.Press("\0"s);
  EXPECT_EQ(door::PollKey(world.door), "\0"s);
  EXPECT_EQ(world.keyboard.Reads(), 2);
}

// The abort key and a dead line are for the waits to notice, not the poll.
TEST_F(PollKeyTest, LeavesAbortWordAndCarrierAlone) {
  world.line.LoseCarrier();
  world.keyboard.Press("\0"s + kF12);
  EXPECT_EQ(door::PollKey(world.door), "\0"s + kF12);
  EXPECT_EQ(world.door.AbortWord, 0);
  EXPECT_EQ(world.line.carrier_questions, 0);
}

}  // namespace
