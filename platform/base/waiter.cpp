// The plain sleep of a program with no line or keyboard to wait on.

#include "platform/base/waiter.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace platform {
namespace {

constexpr double kNanosecondsPerSecond = 1e9;

}  // namespace

// Capped like every block, and resumed after a signal handler so the sleep
// is as long as asked.
void SleepWaiter::Block(double seconds) {
  double wait = std::clamp(seconds, 0.0, kMaxBlockSeconds);
  double whole = std::floor(wait);
  timespec left{static_cast<time_t>(whole),
                static_cast<long>((wait - whole) * kNanosecondsPerSecond)};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace platform
