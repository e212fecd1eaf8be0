// Preloaded into the door by end-to-end tests that need its time of day to
// move on while it runs: the wall clock (CLOCK_REALTIME) reads ahead by the
// whole seconds written in the file that DOOR_TEST_CLOCK_AHEAD names, read
// afresh at every reading; no file, or nothing readable in it, is 0. Every
// other clock is left alone, so the door's own waits keep real time.
//
// A step forward of that count is time that passed: a poll() sleeping when
// the count grows ends that much sooner, as it would had the time really gone
// by, so a door that sleeps until the next minute of its clock wakes when the
// test moves the clock on to it. The sleep is cut in short slices to see the
// count grow; a step back leaves the sleep as it was.

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr char kAheadVariable[] = "DOOR_TEST_CLOCK_AHEAD";
// How often a sleeping poll looks at the count.
constexpr int kSliceMs = 20;
constexpr std::int64_t kMsPerSecond = 1000;
constexpr std::int64_t kNsPerMs = 1'000'000;

long SecondsAhead() {
  const char* path = std::getenv(kAheadVariable);
  if (path == nullptr) return 0;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[32] = {};
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  return n > 0 ? std::strtol(text, nullptr, 10) : 0;
}

std::int64_t MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * kMsPerSecond + now.tv_nsec / kNsPerMs;
}

}  // namespace

extern "C" {

int clock_gettime(clockid_t clock, timespec* reading) {
  using Real = int (*)(clockid_t, timespec*);
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "clock_gettime"));
  int result = real(clock, reading);
  if (result == 0 && clock == CLOCK_REALTIME) reading->tv_sec += SecondsAhead();
  return result;
}

// Whatever else is preloaded and wraps poll comes next in the chain.
int poll(pollfd* fds, nfds_t count, int timeout) {
  using Real = int (*)(pollfd*, nfds_t, int);
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "poll"));
  if (timeout <= kSliceMs || std::getenv(kAheadVariable) == nullptr) {
    return real(fds, count, timeout);
  }
  const long ahead = SecondsAhead();
  const std::int64_t end = MonotonicMs() + timeout;
  for (;;) {
    std::int64_t moved = std::max(0L, SecondsAhead() - ahead) * kMsPerSecond;
    std::int64_t left = end - moved - MonotonicMs();
    if (left <= 0) return 0;
    int result = real(fds, count, static_cast<int>(std::min<std::int64_t>(left, kSliceMs)));
    if (result != 0) return result;
  }
}

// The checked form that fortified builds call for poll.
int __poll_chk(pollfd* fds, nfds_t count, int timeout, size_t size) {
  (void)size;
  return poll(fds, count, timeout);
}

}  // extern "C"
