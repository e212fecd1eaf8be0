// Preloaded into the door command by the end-to-end test of a host that is
// gone before the door command watches it: the first chdir(2) to the path
// DOOR_TEST_STOP_AT_CHDIR names stops the process (SIGSTOP) until the test
// has ended its host and lets it go on (SIGCONT). The door command has
// started by then, and goes into the node directory before it watches the
// host.

#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" int chdir(const char* path) {
  static bool stopped = false;
  const char* at = getenv("DOOR_TEST_STOP_AT_CHDIR");
  if (!stopped && at != nullptr && strcmp(path, at) == 0) {
    stopped = true;
    raise(SIGSTOP);
  }
  return static_cast<int>(syscall(SYS_chdir, path));
}
