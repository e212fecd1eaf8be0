// Preloaded into the door by the end-to-end test of its exit status: as the
// door's process ends (main has returned and exit runs), it sends itself the
// signal whose number DOOR_TEST_LATE_SIGNAL holds, as a host or a wrapper
// that forwards a hang-up at that very moment would.

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

__attribute__((destructor)) void SignalOnTheWayOut() {
  const char* number = getenv("DOOR_TEST_LATE_SIGNAL");
  if (number != nullptr) kill(getpid(), atoi(number));
}

}  // namespace
