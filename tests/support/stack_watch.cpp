// The stack watch (stack_watch.h): a thread on a stack mapped for it alone,
// looked through once the thread has ended.

#include "support/stack_watch.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include <cstddef>
#include <exception>
#include <stdexcept>
#include <string>

namespace test_support {
namespace {

// Room for the gate's deepest call over the fakes, libcrypt's included.
constexpr std::size_t kStackBytes = 4 << 20;

struct Job {
  const std::function<void()>* work;
  std::exception_ptr failure;
};

// The thread's body: the work, with what it throws kept for the caller.
void* RunJob(void* argument) {
  auto* job = static_cast<Job*>(argument);
  try {
    (*job->work)();
  } catch (...) {
    job->failure = std::current_exception();
  }
  return nullptr;
}

// The copies of `text` in `bytes`, overlapping ones included.
int CountIn(const char* bytes, std::size_t size, std::string_view text) {
  int count = 0;
  for (const char* at = bytes; text.size() <= static_cast<std::size_t>(bytes + size - at);) {
    std::size_t left = static_cast<std::size_t>(bytes + size - at);
    const void* found = memmem(at, left, text.data(), text.size());
    if (found == nullptr) break;
    ++count;
    at = static_cast<const char*>(found) + 1;
  }
  return count;
}

}  // namespace

StackWatch::StackWatch(std::initializer_list<std::string_view> texts) : texts_(texts) {}

// The stack is fresh from mmap, so all zero: whatever the texts are found
// in, the run put there. A library bound lazily would put some there itself
// (the registers it saves at the first call of each function), so the test
// must bind at start, as the door does.
void StackWatch::Run(const std::function<void()>& work) {
  copies_ = 0;
  const char* bind_now = getenv("LD_BIND_NOW");
  if (bind_now == nullptr || *bind_now == '\0') {
    throw std::runtime_error("the stack watch needs LD_BIND_NOW=1 (ctest sets it)");
  }
  void* stack = mmap(nullptr, kStackBytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) throw std::runtime_error("cannot map a stack");
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstack(&attributes, stack, kStackBytes);
  Job job{&work, nullptr};
  pthread_t thread;
  int started = pthread_create(&thread, &attributes, RunJob, &job);
  pthread_attr_destroy(&attributes);
  if (started == 0) pthread_join(thread, nullptr);
  for (std::string_view text : texts_) {
    if (text.size() > 1) {
      copies_ += CountIn(static_cast<const char*>(stack), kStackBytes, text.substr(1));
    }
  }
  munmap(stack, kStackBytes);
  if (started != 0) {
    throw std::runtime_error("cannot start the thread: " + std::string(strerror(started)));
  }
  if (job.failure) std::rethrow_exception(job.failure);
}

}  // namespace test_support
