// Preloaded into the door command by the end-to-end test of its last way
// out: once the process has reaped as many children as DOOR_TEST_NO_MEMORY
// says (1 unless told: the gate it runs), malloc, calloc and realloc fail,
// as when the machine's memory runs out just after the gate ended; with
// DOOR_TEST_NO_MEMORY_AT=fork they fail in the process once it has made a
// child (the child itself allocates on), as when memory runs out the moment
// the gate is started. Every allocation of the C++ runtime, which the
// programs link in, goes through them. Until then they are the C library's
// own, so what was allocated before is freed alike after. Not for sanitizer
// builds, whose runtime allocates by its own malloc.

#include <dlfcn.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* memory, std::size_t size);
}

namespace {

std::atomic<int> reaped{0};
std::atomic<bool> forked{false};

// True once the process has reaped the children it may before memory runs
// out, or has made one when memory is to run out then.
bool Failing() {
  const char* at = std::getenv("DOOR_TEST_NO_MEMORY_AT");
  if (at != nullptr && std::strcmp(at, "fork") == 0) return forked.load();
  const char* text = std::getenv("DOOR_TEST_NO_MEMORY");
  int limit = text != nullptr && *text != '\0' ? std::atoi(text) : 1;
  return reaped.load() >= limit;
}

}  // namespace

extern "C" {

pid_t waitpid(pid_t pid, int* status, int options) {
  int got_status = 0;
  pid_t got = static_cast<pid_t>(syscall(SYS_wait4, pid, &got_status, options, nullptr));
  if (got > 0) {
    if (status != nullptr) *status = got_status;
    if (WIFEXITED(got_status) || WIFSIGNALED(got_status)) ++reaped;
  }
  return got;
}

pid_t fork() {
  using Real = pid_t (*)();
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "fork"));
  pid_t pid = real();
  if (pid > 0) forked = true;
  return pid;
}

void* malloc(std::size_t size) {
  if (!Failing()) return __libc_malloc(size);
  errno = ENOMEM;
  return nullptr;
}

void* calloc(std::size_t count, std::size_t size) {
  if (!Failing()) return __libc_calloc(count, size);
  errno = ENOMEM;
  return nullptr;
}

void* realloc(void* memory, std::size_t size) {
  if (!Failing()) return __libc_realloc(memory, size);
  errno = ENOMEM;
  return nullptr;
}

}  // extern "C"
