// Another program's lock and a file-size limit, held for a test
// (file_faults.h).

#include "support/file_faults.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace test_support {

// Takes an exclusive flock without waiting, held until its descriptor is closed, and lowers the
// process's file-size limit until the destructor restores it.
HeldLock::HeldLock(const std::filesystem::path& path)
    : fd_(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
  held_ = fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) == 0;
}

void HeldLock::Release() {
  if (fd_ >= 0) close(fd_);
  // Makes a second call, such as the destructor's, do nothing.
  fd_ = -1;
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, &old_action_);
  getrlimit(RLIMIT_FSIZE, &old_limit_);
  // The hard limit stays, since an unprivileged process could not raise it again.
  rlimit small{bytes, old_limit_.rlim_max};
  setrlimit(RLIMIT_FSIZE, &small);
}

FileSizeLimit::~FileSizeLimit() {
  setrlimit(RLIMIT_FSIZE, &old_limit_);
  sigaction(SIGXFSZ, &old_action_, nullptr);
}

}  // namespace test_support
