// The real waits over real descriptors: what wakes them, what they leave out
// of the poll, and the signals and the parent's end they take.

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "fakes/fake_platform.h"
#include "platform/base/crash_path.h"
#include "platform/base/failure.h"
#include "platform/console/console.h"
#include "platform/process/parent_watch.h"
#include "platform/process/poll_waiter.h"
#include "platform/process/signals.h"

namespace {

using platform::RunTimeFailure;
using Seconds = std::chrono::duration<double>;

// Two connected ends of a socket; closing `far` hangs `near` up.
struct SocketPair {
  SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0); }
  ~SocketPair() {
    CloseNear();
    CloseFar();
  }
  int near() const { return fds[0]; }
  int far() const { return fds[1]; }
  void CloseNear() {
    if (fds[0] >= 0) close(fds[0]);
    fds[0] = -1;
  }
  void CloseFar() {
    if (fds[1] >= 0) close(fds[1]);
    fds[1] = -1;
  }
  int fds[2] = {-1, -1};
};

// A line over a real descriptor that keeps offering it even after a hang-up,
// as a careless line would, and records what the waiter asked of it.
class DescriptorLine : public fakes::FakeLine {
 public:
  DescriptorLine(fakes::FakeClock& clock, int fd) : FakeLine(clock), fd_(fd) {}
  int Descriptor() const override { return lost ? -1 : fd_; }
  bool OutputPending() const override { return output_pending; }
  void FlushSome() override { ++flushes; }
  void MarkCarrierLost() override { ++carrier_marks; }
  bool IsOpen() const override { return open; }
  double CarrierCheckSeconds() const override { return carrier_check; }
  void Polled(short revents) override { polled.push_back(revents); }

  // As a serial device, whose DCD must be looked at this often.
  double carrier_check = platform::kMaxBlockSeconds;
  std::vector<short> polled;
  bool output_pending = false;
  bool open = true;
  // Lost for good, as a line whose read met the end of the stream: it then
  // offers no descriptor.
  bool lost = false;
  int flushes = 0;
  int carrier_marks = 0;

 private:
  int fd_;
};

// A keyboard over a real descriptor with a settable lone-ESC time.
class DescriptorKeyboard : public platform::Keyboard {
 public:
  explicit DescriptorKeyboard(int fd) : fd_(fd) {}
  std::string ReadKey() override { return {}; }
  int Descriptor() const override { return fd_; }
  double SecondsUntilTimeout() const override { return escape_time; }
  double escape_time = -1;

 private:
  int fd_;
};

class CountingDisplay : public platform::Display {
 public:
  void Draw(const platform::ScreenModel&) override { ++draws; }
  void Bell() override {}
  int draws = 0;
};

// Seconds that `run` took on the steady clock.
template <typename F>
double Timed(F run) {
  auto start = std::chrono::steady_clock::now();
  run();
  return Seconds(std::chrono::steady_clock::now() - start).count();
}

class PollWaiterTest : public testing::Test {
 protected:
  fakes::FakeClock clock;
  SocketPair keys_pair;
  SocketPair line_pair;
  DescriptorKeyboard keyboard{keys_pair.near()};
  CountingDisplay display;
  platform::Console console{keyboard, &display};
  DescriptorLine line{clock, line_pair.near()};
  platform::SignalWatch signals;
  platform::PollWaiter waiter{line, console, signals};
};

TEST_F(PollWaiterTest, WritesOutAndDrawsBeforeItSleeps) {
  waiter.Block(0.001);
  EXPECT_GE(line.flushes, 1);
  EXPECT_EQ(display.draws, 1);
}

TEST_F(PollWaiterTest, SleepsForItsTimeWhenIdle) {
  EXPECT_GE(Timed([&] { waiter.Block(0.05); }), 0.045);
  // Asked for longer, it still comes back within the cap.
  double capped = Timed([&] { waiter.Block(10); });
  EXPECT_GE(capped, platform::kMaxBlockSeconds - 0.005);
  EXPECT_LT(capped, 2.0);
  // The keyboard's lone-ESC time is a deadline too.
  keyboard.escape_time = 0.01;
  EXPECT_LT(Timed([&] { waiter.Block(platform::kMaxBlockSeconds); }), 0.2);
}

// A line whose carrier shows in its events sets no cap: the wait sleeps its
// whole time, and the line hears that the poll found nothing.
TEST_F(PollWaiterTest, ALineThatReportsItsHangUpSleepsUncapped) {
  line.carrier_check = -1;
  EXPECT_GE(Timed([&] { waiter.Block(0.6); }), 0.55);
  ASSERT_EQ(line.polled.size(), 1u);
  EXPECT_EQ(line.polled.front(), 0);
}

TEST_F(PollWaiterTest, WakesOnAByteFromEitherSide) {
  for (int far : {keys_pair.far(), line_pair.far()}) {
    ASSERT_EQ(write(far, "x", 1), 1);
    EXPECT_LT(Timed([&] { waiter.Block(platform::kMaxBlockSeconds); }), 0.2);
    char byte;
    ASSERT_EQ(read(far == keys_pair.far() ? keys_pair.near() : line_pair.near(), &byte, 1), 1);
  }
}

TEST_F(PollWaiterTest, WritesMoreWhenTheLineTakesOutput) {
  line.output_pending = true;
  EXPECT_LT(Timed([&] { waiter.Block(platform::kMaxBlockSeconds); }), 0.2);
  EXPECT_EQ(line.flushes, 2);
}

TEST_F(PollWaiterTest, AHungUpDescriptorLeavesThePollSet) {
  keys_pair.CloseFar();
  line_pair.CloseFar();
  // The first wait sees the hang-ups at once; after that the waits sleep
  // again instead of returning at once for ever.
  EXPECT_LT(Timed([&] { waiter.Block(platform::kMaxBlockSeconds); }), 0.2);
  // The line hears of its hang-up from the wait itself.
  ASSERT_FALSE(line.polled.empty());
  EXPECT_NE(line.polled.front() & POLLHUP, 0);
  EXPECT_GE(Timed([&] {
              for (int i = 0; i < 4; ++i) waiter.Block(0.03);
            }),
            0.11);
}

// The wait of a full output queue wakes when the line takes output, and not
// for received bytes, which it leaves unread.
TEST_F(PollWaiterTest, ARoomWaitWakesForRoomAndNotForBytes) {
  line.output_pending = true;
  ASSERT_EQ(write(line_pair.far(), "b", 1), 1);
  EXPECT_LT(Timed([&] { waiter.AwaitRoom(1.0); }), 0.2);
  EXPECT_EQ(line.flushes, 2);
  std::string block(4096, 'x');
  while (send(line_pair.near(), block.data(), block.size(), MSG_DONTWAIT) > 0) {
  }
  EXPECT_GE(Timed([&] { waiter.AwaitRoom(0.05); }), 0.045);
  EXPECT_LT(Timed([&] { waiter.Block(1.0); }), 0.2) << "a key wait does wake for them";
}

TEST_F(PollWaiterTest, AnInvalidDescriptorLeavesThePollSet) {
  line_pair.CloseNear();
  EXPECT_LT(Timed([&] { waiter.Block(platform::kMaxBlockSeconds); }), 0.2);
  EXPECT_GE(Timed([&] {
              for (int i = 0; i < 4; ++i) waiter.Block(0.03);
            }),
            0.11);
}

// A line found lost after the pass asked for its carrier (its read met the
// caller's end) gives the poll nothing to wake on: the next wait comes back
// at once so the pass sees the loss, and only that one.
TEST_F(PollWaiterTest, ALineLostSinceTheLastSleepWakesTheNextOnce) {
  line.carrier_check = -1;
  line.lost = true;
  EXPECT_LT(Timed([&] { waiter.Block(0.6); }), 0.2);
  EXPECT_GE(Timed([&] { waiter.Block(0.1); }), 0.09);
}

TEST_F(PollWaiterTest, APseudoTerminalWhoseOtherSideClosed) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  DescriptorLine pty_line(clock, slave);
  platform::Console quiet{keyboard, nullptr};
  platform::PollWaiter pty_waiter(pty_line, quiet, signals);
  close(master);
  keys_pair.CloseFar();
  pty_waiter.Block(platform::kMaxBlockSeconds);
  EXPECT_GE(Timed([&] {
              for (int i = 0; i < 4; ++i) pty_waiter.Block(0.03);
            }),
            0.11);
  close(slave);
}

TEST_F(PollWaiterTest, TerminationSignalWithAnOpenLineIsTheCarrierLost) {
  ASSERT_EQ(raise(SIGTERM), 0);
  EXPECT_TRUE(signals.Pending());
  EXPECT_LT(Timed([&] { waiter.Block(platform::kMaxBlockSeconds); }), 0.2);
  EXPECT_EQ(line.carrier_marks, 1);
  EXPECT_FALSE(signals.Pending());
  // The second one ends the door at once.
  ASSERT_EQ(raise(SIGHUP), 0);
  EXPECT_THROW(waiter.Block(platform::kMaxBlockSeconds), RunTimeFailure);
  EXPECT_EQ(line.carrier_marks, 1);
}

TEST_F(PollWaiterTest, SignalWithoutALineEndsTheDoor) {
  line.open = false;
  ASSERT_EQ(raise(SIGHUP), 0);
  EXPECT_THROW(waiter.Block(platform::kMaxBlockSeconds), RunTimeFailure);
  EXPECT_EQ(line.carrier_marks, 0);
}

// A pause sleeps its time although keys and bytes wait unread, hung-up
// descriptors and a due lone ESC included, so a wait that reads neither never
// spins; it still writes out and draws first.
TEST_F(PollWaiterTest, APauseIsNotWokenByKeysOrBytes) {
  ASSERT_EQ(write(keys_pair.far(), "k", 1), 1);
  ASSERT_EQ(write(line_pair.far(), "b", 1), 1);
  keyboard.escape_time = 0;
  EXPECT_GE(Timed([&] { waiter.Pause(0.05); }), 0.045);
  EXPECT_EQ(line.flushes, 1);
  EXPECT_EQ(display.draws, 1);
  keys_pair.CloseFar();
  line_pair.CloseFar();
  EXPECT_GE(Timed([&] { waiter.Pause(0.05); }), 0.045);
  double capped = Timed([&] { waiter.Pause(10); });
  EXPECT_GE(capped, platform::kMaxBlockSeconds - 0.005);
  EXPECT_LT(capped, 2.0);
}

// Signals end a pause as they end a block, and are taken the same way.
TEST_F(PollWaiterTest, APauseTakesSignals) {
  ASSERT_EQ(raise(SIGHUP), 0);
  EXPECT_LT(Timed([&] { waiter.Pause(platform::kMaxBlockSeconds); }), 0.2);
  EXPECT_EQ(line.carrier_marks, 1);
  ASSERT_EQ(raise(SIGTERM), 0);
  EXPECT_THROW(waiter.Pause(platform::kMaxBlockSeconds), RunTimeFailure);
}

// What the door saw of its parent's end, from inside the door process.
enum class ParentSeen : int { kTold = 0, kNotWoken, kNotCounted, kWokenAgain, kSetUp };

// The door's side: waits once for as long as a minute change would let it,
// after its parent was told to end.
ParentSeen WaitThroughTheParentsEnd(int parent_may_end) {
  fakes::FakeClock clock;
  SocketPair keys;
  SocketPair line_pair;
  DescriptorKeyboard keyboard{keys.near()};
  platform::Console console{keyboard, nullptr};
  DescriptorLine line{clock, line_pair.near()};
  line.carrier_check = -1;
  platform::SignalWatch signals;
  platform::ParentWatch parent;
  platform::PollWaiter waiter{line, console, signals, &parent};
  if (parent.Descriptor() < 0 || write(parent_may_end, "x", 1) != 1) return ParentSeen::kSetUp;
  if (Timed([&] { waiter.Block(5.0); }) > 4.0) return ParentSeen::kNotWoken;
  if (line.carrier_marks != 1 || parent.Descriptor() != -1) return ParentSeen::kNotCounted;
  if (Timed([&] { waiter.Block(0.05); }) < 0.045) return ParentSeen::kWokenAgain;
  return ParentSeen::kTold;
}

// A door started by a process that then ends is told at its next wait, which
// the end wakes: it counts once as the carrier lost, and the watch stops, so
// the ended parent wakes no later wait.
TEST(ParentWatch, TheParentsEndWakesTheWaitAndCountsAsTheCarrierLost) {
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  pid_t parent = fork();
  ASSERT_GE(parent, 0);
  if (parent == 0) {
    pid_t door = fork();
    if (door == 0) _exit(static_cast<int>(WaitThroughTheParentsEnd(go[1])));
    char byte;
    _exit(read(go[0], &byte, 1) == 1 ? 0 : 1);
  }
  close(go[0]);
  close(go[1]);
  int status = 0;
  ASSERT_EQ(waitpid(parent, &status, 0), parent);
  pid_t door = wait(&status);
  ASSERT_GT(door, 0);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(static_cast<ParentSeen>(WEXITSTATUS(status)), ParentSeen::kTold) << WEXITSTATUS(status);
}

TEST(SignalWatch, IgnoresBrokenPipesAndGivesTheMaskBack) {
  sigset_t before;
  pthread_sigmask(SIG_SETMASK, nullptr, &before);
  {
    platform::SignalWatch signals;
    SocketPair pair;
    pair.CloseFar();
    // Without SIGPIPE ignored this write would kill the test.
    EXPECT_EQ(send(pair.near(), "x", 1, 0), -1);
    // A signal left pending is taken on the way out, not delivered.
    ASSERT_EQ(raise(SIGTERM), 0);
  }
  sigset_t after;
  pthread_sigmask(SIG_SETMASK, nullptr, &after);
  EXPECT_EQ(sigismember(&after, SIGTERM), sigismember(&before, SIGTERM));
  EXPECT_EQ(sigismember(&after, SIGHUP), sigismember(&before, SIGHUP));
}

TEST(SignalWatch, CrashHandlersRestoreTerminalsAndStillCrash) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios saved{};
  ASSERT_EQ(tcgetattr(slave, &saved), 0);
  ASSERT_NE(saved.c_lflag & ICANON, 0u);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    termios raw = saved;
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    platform::RememberTerminal(slave, saved);
    platform::SignalWatch::InstallCrashHandlers();
    abort();
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
  termios now{};
  ASSERT_EQ(tcgetattr(slave, &now), 0);
  EXPECT_NE(now.c_lflag & ICANON, 0u);
  close(master);
  close(slave);
}

}  // namespace
