#pragma once

// What other programs and the system can do to a file the door writes, for
// as long as an object lives: another program holding the file's lock, and a
// file-size limit below what is to be written.

#include <sys/resource.h>

#include <csignal>
#include <filesystem>

namespace test_support {

// Another program (a host's tool) holding the exclusive lock on a file, which
// it creates when it is missing.
class HeldLock {
 public:
  explicit HeldLock(const std::filesystem::path& path);
  ~HeldLock() { Release(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

  // False when the file could not be opened or someone else holds its lock.
  bool Held() const { return held_; }
  void Release();

 private:
  int fd_ = -1;
  bool held_ = false;
};

// A file-size limit (ulimit -f) of `bytes` for this process, with SIGXFSZ
// ignored as the door's signal watch ignores it, so that a write past the
// limit fails with EFBIG as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct sigaction old_action_ {};
  rlimit old_limit_{};
};

}  // namespace test_support
