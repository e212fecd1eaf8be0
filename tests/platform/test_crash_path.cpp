// What every way out puts back on a terminal the door drew on.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "platform/base/crash_path.h"

namespace {

std::string Drain(int fd) {
  std::string got;
  char buffer[128];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<std::size_t>(n));
  return got;
}

// A crash after drawing leaves colours and wrapping changed unless the reset
// bytes go out; they go out once, and not at all once the display finished.
TEST(RestoreTerminals, WritesTheRememberedResetBytesOnce) {
  int pipe_fds[2];
  ASSERT_EQ(pipe2(pipe_fds, O_NONBLOCK), 0);
  platform::RememberResetOutput(pipe_fds[1], "\x1b[0m\x1b[?7h");
  platform::RestoreTerminals();
  platform::RestoreTerminals();
  EXPECT_EQ(Drain(pipe_fds[0]), "\x1b[0m\x1b[?7h");

  platform::RememberResetOutput(pipe_fds[1], "\x1b[0m");
  platform::RememberResetOutput(-1, {});
  platform::RestoreTerminals();
  EXPECT_EQ(Drain(pipe_fds[0]), "");
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}

// A descriptor that may block gets no reset bytes, though it has room: a
// crash must not wait on a terminal that stopped taking output.
TEST(RestoreTerminals, WritesNoResetBytesToADescriptorThatMayBlock) {
  int pipe_fds[2];
  ASSERT_EQ(pipe2(pipe_fds, 0), 0);
  ASSERT_EQ(fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK), 0);  // the reading end, for Drain
  platform::RememberResetOutput(pipe_fds[1], "\x1b[0m");
  platform::RestoreTerminals();
  EXPECT_EQ(Drain(pipe_fds[0]), "");
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}

// Two settings that differ in every field a terminal keeps, from the first
// bytes of the record to its last.
struct TwoSettings {
  explicit TwoSettings(int fd) {
    tcgetattr(fd, &a);
    b = a;
    cfmakeraw(&a);
    cfsetspeed(&a, B9600);
    a.c_cc[VMIN] = 1;
    a.c_cc[VTIME] = 0;
    b.c_iflag = ICRNL | IXON;
    b.c_oflag = OPOST | ONLCR;
    b.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK;
    cfsetspeed(&b, B38400);
    for (int i = 0; i <= VEOL2; ++i) {
      if (i != VMIN && i != VTIME) {
        a.c_cc[i] = static_cast<cc_t>(1 + i);
        b.c_cc[i] = static_cast<cc_t>(40 + i);
      }
    }
    b.c_cc[VMIN] = 7;
    b.c_cc[VTIME] = 3;
  }
  termios a{};
  termios b{};
};

// The fields the kernel gives back as they were set.
bool SameKeptFields(const termios& x, const termios& y) {
  if (x.c_iflag != y.c_iflag || x.c_oflag != y.c_oflag || x.c_lflag != y.c_lflag ||
      cfgetospeed(&x) != cfgetospeed(&y) || cfgetispeed(&x) != cfgetispeed(&y)) {
    return false;
  }
  for (int i = 0; i <= VEOL2; ++i) {
    if (x.c_cc[i] != y.c_cc[i]) return false;
  }
  return true;
}

int slave_fd = -1;
const TwoSettings* both = nullptr;
std::atomic<int> restores{0};
std::atomic<int> mixed{0};

// What a crash handler would do, and a look at what it put back.
void RestoreAndLook(int) {
  int saved_errno = errno;
  platform::RestoreTerminals();
  termios now{};
  if (tcgetattr(slave_fd, &now) == 0 && !SameKeptFields(now, both->a) &&
      !SameKeptFields(now, both->b)) {
    ++mixed;
  }
  ++restores;
  errno = saved_errno;
}

// A terminal whose remembered settings keep being rewritten, and signals
// that restore it at every moment of the rewriting: each restore puts back
// one whole record, never part of one and part of the other.
TEST(RestoreTerminals, ACrashDuringARewriteRestoresOneWholeRecord) {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  slave_fd = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave_fd, 0);
  TwoSettings settings(slave_fd);
  both = &settings;
  ASSERT_FALSE(SameKeptFields(settings.a, settings.b));
  platform::RememberTerminal(slave_fd, settings.a);

  struct sigaction action {};
  action.sa_handler = RestoreAndLook;
  sigemptyset(&action.sa_mask);
  struct sigaction old_action {};
  sigaction(SIGALRM, &action, &old_action);
  itimerval often{{0, 50}, {0, 50}};
  setitimer(ITIMER_REAL, &often, nullptr);
  constexpr int kRestores = 3000;
  for (bool flip = false; restores.load() < kRestores; flip = !flip) {
    platform::RememberTerminal(slave_fd, flip ? settings.a : settings.b);
  }
  itimerval stop{};
  setitimer(ITIMER_REAL, &stop, nullptr);
  sigaction(SIGALRM, &old_action, nullptr);
  platform::ForgetTerminal(slave_fd);

  EXPECT_EQ(mixed.load(), 0) << "of " << restores.load() << " restores";
  close(slave_fd);
  close(master);
}

}  // namespace
