// Preloaded into the door (or the adapter) by the tests of a program killed
// in the middle of a write: the Nth write(2) (N in DOOR_TEST_KILL_AT_WRITE,
// from 1) to a file whose last name is DOOR_TEST_KILL_FILE (or, for a name
// that ends in '*', begins with what stands before it: a temporary file's
// name holds the process id) writes the first half of its bytes, and then
// the program is killed by SIGKILL, which nothing in it can catch, as an
// out-of-memory killer or a sysop's kill -9 would.

#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

// True when `fd` is open on a file of the name the test gave.
bool IsTheFile(int fd) {
  const char* name = getenv("DOOR_TEST_KILL_FILE");
  if (name == nullptr) return false;
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[4096];
  ssize_t length = readlink(link, path, sizeof path - 1);
  if (length <= 0) return false;
  path[length] = '\0';
  const char* last = strrchr(path, '/');
  if (last == nullptr) return false;
  size_t length_of_name = strlen(name);
  if (length_of_name > 0 && name[length_of_name - 1] == '*') {
    return strncmp(last + 1, name, length_of_name - 1) == 0;
  }
  return strcmp(last + 1, name) == 0;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* bytes, size_t count) {
  using Real = ssize_t (*)(int, const void*, size_t);
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "write"));
  static int seen = 0;
  if (count > 0 && IsTheFile(fd)) {
    const char* at = getenv("DOOR_TEST_KILL_AT_WRITE");
    if (at != nullptr && ++seen == atoi(at)) {
      real(fd, bytes, count / 2);
      raise(SIGKILL);
    }
  }
  return real(fd, bytes, count);
}
