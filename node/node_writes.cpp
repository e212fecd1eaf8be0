// The node's entries written the one way each is written.

#include "node/node_writes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "node/node_files.h"
#include "platform/base/dos_names.h"
#include "platform/base/failure.h"
#include "platform/files/file_io.h"

namespace fs = std::filesystem;

namespace node {
namespace {

// How many times a new call log is tried for when a file keeps appearing
// under its name.
constexpr int kNewLogAttempts = 3;

}  // namespace

void MakeFolder(const fs::path& dir) {
  // The umask may narrow the mode, never widen it.
  if (mkdir(dir.c_str(), kFolderMode) == 0 || errno == EEXIST) return;
  int error = errno;
  platform::Fail("cannot make " + dir.string() + ": " + std::strerror(error));
}

fs::path DevicesFolder(const fs::path& node) {
  fs::path devices = platform::EntryOrNew(node, kDevices);
  MakeFolder(devices);
  return devices;
}

void ReplaceFile(const fs::path& path, std::string_view bytes) {
  platform::PlaceFile(path, bytes, {kFileMode, false, false, true});
}

fs::path EntryPath(const fs::path& dir, std::string_view name) {
  return platform::EntryOrNew(dir, name);
}

// Stepped with an error code: a directory that fails to read part-way ends
// the search, it does not throw.
std::vector<std::string> RemoveAll(const fs::path& dir,
                                   const std::vector<std::string_view>& names) noexcept {
  std::vector<std::string> removed;
  try {
    std::error_code error;
    std::vector<fs::path> found;
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
      std::string entry = it->path().filename().string();
      if (std::any_of(names.begin(), names.end(),
                      [&](std::string_view name) { return platform::SameDosName(entry, name); })) {
        found.push_back(it->path());
      }
    }
    for (const fs::path& path : found) {
      if (unlink(path.c_str()) == 0 || (errno == EISDIR && rmdir(path.c_str()) == 0)) {
        removed.push_back(path.filename().string());
      }
    }
  } catch (...) {
    // No memory for a name: what was removed so far is reported.
  }
  return removed;
}

fs::path HangUpMarkPath(const fs::path& node) { return node / kHangUpMark; }

// A link under the name would make the door create or touch what it names,
// and a FIFO would hold the door until a reader came. The mark is made
// beside the node's own descriptor, by no path put together: it is owed
// also when no memory is left.
bool LeaveHangUpMark(const fs::path& node) noexcept {
  static_assert(kHangUpMark.data()[kHangUpMark.size()] == '\0', "the name is a C string");
  int dir = open(node.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  int fd = openat(dir, kHangUpMark.data(),
                  O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, kFileMode);
  int error = errno;
  close(dir);
  if (fd < 0) {
    errno = error;
    return false;
  }
  close(fd);
  return true;
}

bool AppendToCallLog(int fd, std::string_view line) noexcept {
  struct stat status {};
  if (fstat(fd, &status) != 0) return false;
  if (platform::WriteAll(fd, line)) return true;
  int error = errno;
  // A cut that fails too leaves what was written of the line.
  int cut = ftruncate(fd, status.st_size);
  (void)cut;
  errno = error;
  return false;
}

// Emptied by a new file in the old one's place: a file truncated to nothing
// has the file system write out what it held first. The new file is created
// only where no file stands, so a name another user of the node put there
// after the removal (a hard link to any file of the door's user) is never
// opened; one found again after a few removals gives the log up. A log that
// is kept is opened only when it is a file of its own.
int OpenCallLog(const fs::path& node, bool empty) noexcept {
  try {
    fs::path log = node / kCallLog;
    constexpr int kFlags = O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK |
                           O_CLOEXEC;
    int fd = -1;
    if (empty) {
      for (int attempt = 0; attempt < kNewLogAttempts && fd < 0; ++attempt) {
        unlink(log.c_str());
        fd = open(log.c_str(), kFlags | O_EXCL, kFileMode);
        if (fd < 0 && errno != EEXIST) return -1;
      }
    } else {
      fd = open(log.c_str(), kFlags, kFileMode);
    }
    if (fd < 0) return -1;
    struct stat status {};
    int error = 0;
    if (fstat(fd, &status) != 0) {
      error = errno;
    } else if (!S_ISREG(status.st_mode) || status.st_nlink > 1) {
      error = EINVAL;
    }
    if (error != 0) {
      close(fd);
      errno = error;
      return -1;
    }
    return fd;
  } catch (...) {
    errno = ENOMEM;
    return -1;
  }
}

}  // namespace node
