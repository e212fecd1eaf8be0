// The watch on the process that started the door.

#include "platform/process/parent_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>


namespace platform {
namespace {

constexpr pid_t kInit = 1;

// A pidfd of `pid`, or -1 where the kernel has none to give.
int OpenPidfd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

}  // namespace

// The parent read before the pidfd was opened may have ended in between and
// its number gone to another process: asking for the parent again tells. A
// parent that is gone already is stood for by a descriptor readable at once.
ParentWatch::ParentWatch() {
  pid_t parent = getppid();
  if (parent == kInit) return;
  fd_ = OpenPidfd(parent);
  if (getppid() == parent) return;
  if (fd_ >= 0) close(fd_);
  fd_ = eventfd(1, EFD_CLOEXEC | EFD_NONBLOCK);
}

ParentWatch::~ParentWatch() { Stop(); }

bool ParentWatch::Pending() const {
  if (fd_ < 0) return false;
  pollfd entry{fd_, POLLIN, 0};
  return poll(&entry, 1, 0) > 0 && (entry.revents & POLLIN) != 0;
}

void ParentWatch::Handle(Line& line) {
  if (line.IsOpen()) line.MarkCarrierLost();
  Stop();
}

void ParentWatch::Stop() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

}  // namespace platform
