// The tally's file: the lock beside it, the reading of it, and its whole
// replacement.

#include "gate/tally_file.h"

#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/base/failure.h"
#include "platform/files/file_io.h"

namespace gate {
namespace {

namespace fs = std::filesystem;

constexpr mode_t kFolderMode = 0755;
constexpr double kLockRetrySeconds = 0.05;

[[noreturn]] void FailWith(const std::string& doing, const fs::path& path, int error) {
  platform::Fail(doing + " " + path.string() + ": " + strerror(error));
}

// Makes `folder` unless it is there.
void MakeFolder(const fs::path& folder) {
  if (mkdir(folder.c_str(), kFolderMode) == 0 || errno == EEXIST) return;
  FailWith("cannot make the folder", folder, errno);
}

// Run as root (the sysop's reset), a file the tally makes goes to the owner
// of its folder, the door's user, who must go on reading and writing it.
void KeepDoorUsersOwnership(int fd, const fs::path& path) {
  if (geteuid() != 0) return;
  struct stat folder {};
  struct stat file {};
  if (stat(path.parent_path().c_str(), &folder) != 0 || fstat(fd, &file) != 0) return;
  if (file.st_uid == folder.st_uid && file.st_gid == folder.st_gid) return;
  if (fchown(fd, folder.st_uid, folder.st_gid) != 0) {
    // The write goes on; gate --check, run as the door's user, names a
    // lock or a tally that user cannot open.
  }
}

// The lock on TALLY.LCK, held while it lives. The file is made when
// missing; a link or anything but a regular file in its place is refused.
class TallyLock {
 public:
  TallyLock(const fs::path& path, platform::Clock& clock, platform::Waiter& waiter)
      : fd_(open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                 kTallyMode)) {
    if (fd_ < 0) FailWith("cannot open the lock", path, errno);
    struct stat info {};
    if (fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
      close(fd_);
      platform::Fail(path.string() + " is not a regular file");
    }
    KeepDoorUsersOwnership(fd_, path);
    try {
      Take(path, clock, waiter);
    } catch (...) {
      close(fd_);
      throw;
    }
  }
  ~TallyLock() {
    flock(fd_, LOCK_UN);
    close(fd_);
  }
  TallyLock(const TallyLock&) = delete;
  TallyLock& operator=(const TallyLock&) = delete;

 private:
  // Tries without blocking, and pauses in the door's waiter between tries,
  // where hang-up signals are taken.
  void Take(const fs::path& path, platform::Clock& clock, platform::Waiter& waiter) {
    const double timeout = std::chrono::duration<double>(kTallyLockTimeout).count();
    platform::Stopwatch watch(clock);
    for (;;) {
      if (flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) FailWith("cannot lock", path, errno);
      double waited = watch.Elapsed();
      if (waited >= timeout) platform::Fail(path.string() + " stays locked by another program");
      waiter.Pause(std::min(kLockRetrySeconds, timeout - waited));
    }
  }

  int fd_;
};

// Writes `text` to TALLY.NEW, makes it durable, renames it over TALLY.DAT
// and makes the rename durable too. Only the lock's holder writes
// TALLY.NEW, so one left behind by a writer that was killed is no one's and
// is made anew.
void WriteTally(const TallyPlace& place, const std::string& text) {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
  int fd = open(place.next.c_str(), kFlags, kTallyMode);
  if (fd < 0 && errno == EEXIST) {
    if (unlink(place.next.c_str()) != 0) FailWith("cannot remove", place.next, errno);
    fd = open(place.next.c_str(), kFlags, kTallyMode);
  }
  if (fd < 0) FailWith("cannot write", place.next, errno);
  KeepDoorUsersOwnership(fd, place.next);
  // On the disk before it takes the name: after a power cut TALLY.DAT is
  // the old tally or the new one, never an empty file that ends every lock.
  bool written = fchmod(fd, kTallyMode) == 0 && platform::WriteAll(fd, text) && fsync(fd) == 0;
  int error = written ? 0 : errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(place.next.c_str(), place.file.c_str()) == 0) {
    platform::SyncDirectory(place.folder);
    return;
  }
  if (error == 0) error = errno;
  unlink(place.next.c_str());
  FailWith("cannot write", place.file, error);
}

}  // namespace

// The folder is looked up once: every call takes this way before its
// title, and each missing name costs a look through its folder.
TallyPlace LocateTally(const platform::Files& files) {
  TallyPlace place;
  place.folder = files.Resolve(kTallyFolder);
  place.file = place.folder / std::string(kTallyFileName);
  place.lock = place.folder / std::string(kTallyLockName);
  place.next = place.folder / std::string(kTallyNextName);
  return place;
}

void MakeTallyFolder(const TallyPlace& place) {
  struct stat info {};
  if (stat(place.folder.c_str(), &info) == 0) return;
  MakeFolder(place.folder.parent_path());
  MakeFolder(place.folder);
}

Tally ReadTallyFile(const fs::path& file) {
  struct stat info {};
  if (lstat(file.c_str(), &info) != 0 && errno == ENOENT) return {};
  return ParseTally(platform::ReadSmallFile(file, kTallyReadLimit, platform::FinalLink::kRefuse));
}

void UpdateTally(const TallyPlace& place, platform::Clock& clock, platform::Waiter& waiter,
                 const std::function<bool(Tally&)>& change) {
  TallyLock lock(place.lock, clock, waiter);
  Tally tally = ReadTallyFile(place.file);
  if (change(tally)) WriteTally(place, TallyText(tally));
}

}  // namespace gate
