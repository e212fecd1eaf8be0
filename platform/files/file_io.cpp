// Writing whole buffers, reading whole small files and placing files and
// links in one step, for every program of the package.

#include "platform/files/file_io.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/base/failure.h"

namespace platform {
namespace {

// Low-level file work on plain descriptors and paths, with most failures turned into thrown
// run-time failures that carry the path and the system's reason. PlaceFile and PlaceLink share one
// scheme: build the new entry under a temporary name in the target's own folder, then rename it
// over the target. A temporary name already taken moves the loop on to the next attempt number,
// while any other error ends it at once. Since errno carries the reason, it is copied before
// cleanup calls can overwrite it.
constexpr std::size_t kReadChunk = 4096;
// Temporary names tried beside a target before giving up.
constexpr int kTempAttempts = 100;

// `doing` `path`, then the system's words for `error`.
[[noreturn]] void FailWith(const char* doing, const std::filesystem::path& path, int error) {
  Fail(std::string(doing) + " " + path.string() + ": " + strerror(error));
}

// A fresh name beside `target` for building its replacement: hidden, and
// unique to this process and attempt.
std::filesystem::path TempNameFor(const std::filesystem::path& target, int attempt) {
  // The same folder keeps both names on one file system, which rename needs. For target
  // "/a/b.txt", process 42 and attempt 0 this gives "/a/.b.txt.42.0.tmp".
  return target.parent_path() / ("." + target.filename().string() + "." +
                                 std::to_string(getpid()) + "." + std::to_string(attempt) +
                                 ".tmp");
}

// Renames `from` to `to`, without replacing an existing `to` unless asked:
// renameat2's RENAME_NOREPLACE decides it in the same step, so nothing that
// appears at `to` meanwhile is lost.
int MoveInPlace(const std::filesystem::path& from, const std::filesystem::path& to,
                bool replace) {
  if (replace) return rename(from.c_str(), to.c_str());
  return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
}

}  // namespace

void SyncDirectory(const std::filesystem::path& dir) {
  // The parent path of a bare file name is empty, and open would fail on it, so "." stands in.
  int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t put = write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    // A write that returns 0 sets no errno, yet callers build their message from it.
    if (put == 0) errno = EIO;
    if (put <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

std::string ReadSmallFile(const std::filesystem::path& path, std::size_t limit,
                          FinalLink final_link, struct stat* status) {
  int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if (final_link == FinalLink::kRefuse) flags |= O_NOFOLLOW;
  int fd = open(path.c_str(), flags);
  if (fd < 0) {
    if (errno == ELOOP && final_link == FinalLink::kRefuse) {
      Fail(path.string() + " is a symbolic link, which is refused here");
    }
    FailWith("cannot open", path, errno);
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    Fail(path.string() + " is not a regular file");
  }
  if (status != nullptr) *status = info;
  std::string bytes;
  // Capped by the limit, so a huge file cannot claim its whole size in memory before the loop
  // refuses it.
  bytes.reserve(std::min(static_cast<std::size_t>(info.st_size), limit));
  char buffer[kReadChunk];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      int error = errno;
      explicit_bzero(buffer, sizeof buffer);
      close(fd);
      FailWith("cannot read", path, error);
    }
    if (got == 0) break;
    // Checked before appending, so the result never exceeds the limit: with a limit of 10 and 8
    // bytes held, 2 more pass and 3 fail.
    if (bytes.size() + static_cast<std::size_t>(got) > limit) {
      explicit_bzero(buffer, sizeof buffer);
      close(fd);
      Fail(path.string() + " is larger than " + std::to_string(limit) + " bytes");
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  explicit_bzero(buffer, sizeof buffer);
  close(fd);
  return bytes;
}

void PlaceFile(const std::filesystem::path& target, std::string_view bytes,
               const Placement& how) {
  for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
    std::filesystem::path temp = TempNameFor(target, attempt);
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, how.mode);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) FailWith("cannot write", temp, errno);
    // The umask narrows the mode given to open (0666 under 022 becomes 0644), so an exact mode
    // needs fchmod. The chain stops at the first failure, leaving its errno for the next line.
    bool written = (!how.exact_mode || fchmod(fd, how.mode) == 0) && WriteAll(fd, bytes) &&
                   (!how.durable || fsync(fd) == 0);
    int error = written ? 0 : errno;
    // Close can report a late write error, but an earlier error is kept as the cause.
    if (close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && MoveInPlace(temp, target, how.replace) == 0) {
      if (how.durable) SyncDirectory(target.parent_path());
      return;
    }
    // Still 0 here means that only the rename failed. An existing target with replace off ends
    // here with EEXIST and is not retried.
    if (error == 0) error = errno;
    unlink(temp.c_str());
    FailWith("cannot write", target, error);
  }
  Fail("cannot write " + target.string() + ": no free temporary name");
}

void PlaceLink(const std::filesystem::path& link, const std::filesystem::path& target,
               bool replace) {
  for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
    std::filesystem::path temp = TempNameFor(link, attempt);
    // The target text is stored unchecked, so a relative target is resolved from the link's
    // folder.
    if (symlink(target.c_str(), temp.c_str()) != 0) {
      if (errno == EEXIST) continue;
      FailWith("cannot make the link", temp, errno);
    }
    // Rename acts on the link itself and does not follow it.
    if (MoveInPlace(temp, link, replace) == 0) return;
    int error = errno;
    unlink(temp.c_str());
    FailWith("cannot make the link", link, error);
  }
  Fail("cannot make the link " + link.string() + ": no free temporary name");
}

}  // namespace platform
