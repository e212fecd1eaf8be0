// Preloaded into the door by end-to-end tests that need its time of day to
// move on while it runs: the wall clock (CLOCK_REALTIME) reads ahead by the
// whole seconds written in the file that DOOR_TEST_CLOCK_AHEAD names, read
// afresh at every reading; no file, or nothing readable in it, is 0. Every
// other clock is left alone, so the door's own waits keep real time.

#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

namespace {

long SecondsAhead() {
  const char* path = std::getenv("DOOR_TEST_CLOCK_AHEAD");
  if (path == nullptr) return 0;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[32] = {};
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  return n > 0 ? std::strtol(text, nullptr, 10) : 0;
}

}  // namespace

extern "C" int clock_gettime(clockid_t clock, timespec* reading) {
  using Real = int (*)(clockid_t, timespec*);
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "clock_gettime"));
  int result = real(clock, reading);
  if (result == 0 && clock == CLOCK_REALTIME) reading->tv_sec += SecondsAhead();
  return result;
}
