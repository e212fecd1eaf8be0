// A caller who stops taking output cannot hold the door past its limits:
// with the output queue full, because a socket caller stopped reading or a
// pty caller sent XOFF, the door still ends at the time limit, at the idle
// limit, on the local abort key and when the caller hangs up, rejects the
// caller and hangs up.

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <string>
#include <string_view>

#include "e2e/door_clock.h"
#include "e2e/door_texts.h"
#include "e2e/hosted_door.h"

namespace {

using e2e::Millis;
using namespace e2e::door_texts;

constexpr char kXoff = '\x13';
// Keys typed past the full account field, three bells of echo each: far more
// than the output queue and the kernel's buffers hold together.
constexpr std::size_t kKeys = 120000;
// The caller finds no room to type for this long: the door stopped reading.
constexpr Millis kStalledFor{500};

enum class Caller { kSocketStopsReading, kPtySentXoff };
enum class Ending { kTimeLimit, kIdleLimit, kAbortKey, kCallerHangsUp };

struct Stall {
  const char* name;
  Caller caller;
  Ending ending;
};

void PrintTo(const Stall& stall, std::ostream* out) { *out << stall.name; }

class OutputStall : public testing::TestWithParam<Stall> {};

// The door's clock reads 12:00:05 when it starts, so the call's time is up
// at 12:30:59.5 (the minute after the thirty, each minute beginning half a
// second early); once the door has stopped taking keys, the clock is moved
// past that, so only the wait for room can see the time is up.
constexpr long kDoorStart = 12 * 3600 + 5;
constexpr long kPastCallUp = 12 * 3600 + 31 * 60;

// A wait ends idle once it has seen more minute changes than the door's idle
// limit of four; the clock then moves on a minute at a time, each step given
// this long for the door to wake and count it.
constexpr int kIdleMinutes = 4;
constexpr Millis kMinuteStep{400};

TEST_P(OutputStall, TheDoorEndsAsAKeyWaitWouldAndHangsUp) {
  const Stall& stall = GetParam();
  bool socket = stall.caller == Caller::kSocketStopsReading;
  e2e::NodeDir node;
  node.WriteCall("38400", "20");
  int pair[2] = {-1, -1};
  e2e::Pty pty;
  e2e::Pty local;
  e2e::Fd host;
  e2e::Fd caller;
  if (socket) {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    host = e2e::Fd(pair[0]);
    caller = e2e::Fd(pair[1]);
    // Small buffers both ways, so the door's queue soon holds all the output.
    int small = 4096;
    ASSERT_EQ(setsockopt(host.get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    ASSERT_EQ(setsockopt(caller.get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    node.LinkCom2("/proc/self/fd/" + std::to_string(e2e::kLineHandle));
  } else {
    node.LinkCom2(pty.SlavePath());
  }
  int caller_fd = socket ? caller.get() : pty.Master();
  e2e::DoorClock clock(kDoorStart);
  e2e::Launch launch;
  launch.argv = {"/usr/bin/env",
                 std::string("LD_PRELOAD=") + CLOCK_AHEAD_LIBRARY,
                 clock.Variable(),
                 "ASAN_OPTIONS=verify_asan_link_order=0",
                 e2e::GateBinary()};
  if (socket) launch.line_socket = host.get();
  if (stall.ending == Ending::kAbortKey) launch.stdio = local.SlavePath();
  e2e::HostedDoor door(node, launch, caller_fd);
  ASSERT_TRUE(door.WaitForText(kAccountPrompt)) << door.Screen().Text();

  door.StopReading();
  if (!socket) {
    ASSERT_TRUE(door.Send(std::string(1, kXoff)));
  }
  ASSERT_TRUE(e2e::TypeUntilRefused(caller_fd, kKeys, kStalledFor)) << "the door took every key";
  if (stall.ending == Ending::kTimeLimit) {
    ASSERT_FALSE(door.WaitExit(Millis(0)).has_value()) << "the door ended before its time was up";
    clock.Set(kPastCallUp);
  }
  if (stall.ending == Ending::kAbortKey) local.Write(kF12);
  if (stall.ending == Ending::kIdleLimit) {
    // The stalled wait sleeps until its clock's next minute: each step is
    // that minute coming, and the door lives through the first four.
    for (int minute = 1; minute <= kIdleMinutes + 1; ++minute) {
      ASSERT_FALSE(door.WaitExit(minute == 1 ? Millis(0) : kMinuteStep).has_value())
          << "the door ended after " << minute - 1 << " idle minutes";
      clock.MoveOn(60);
    }
  }
  if (stall.ending == Ending::kCallerHangsUp) {
    pty.CloseMaster();
    e2e::ExpectExited(door, e2e::kRejected, Millis(15000));
    return;
  }

  e2e::ExpectExited(door, e2e::kRejected, Millis(15000));
  if (socket) {
    errno = 0;
    EXPECT_EQ(send(host.get(), "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT), -1);
    EXPECT_EQ(errno, EPIPE) << "the door hangs the caller up";
  } else {
    EXPECT_EQ(pty.OutputSpeed(), B0) << "the door hangs the caller up";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Callers, OutputStall,
    testing::Values(Stall{"SocketTimeLimit", Caller::kSocketStopsReading, Ending::kTimeLimit},
                    Stall{"SocketIdleLimit", Caller::kSocketStopsReading, Ending::kIdleLimit},
                    Stall{"SocketAbortKey", Caller::kSocketStopsReading, Ending::kAbortKey},
                    Stall{"PtyXoffTimeLimit", Caller::kPtySentXoff, Ending::kTimeLimit},
                    Stall{"PtyXoffAbortKey", Caller::kPtySentXoff, Ending::kAbortKey},
                    Stall{"PtyXoffHangUp", Caller::kPtySentXoff, Ending::kCallerHangsUp}),
    [](const testing::TestParamInfo<Stall>& info) { return info.param.name; });

}  // namespace
