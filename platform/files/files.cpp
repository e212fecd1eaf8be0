// Numbered files: data files read whole, append files written a whole
// message at a time under a lock, and the DOS names that lead to them.

#include "platform/files/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "platform/base/dos_names.h"
#include "platform/base/failure.h"
#include "platform/files/file_io.h"
#include "platform/files/item_reader.h"

namespace platform {
namespace {

constexpr int kFirstNumber = 1;
constexpr int kLastNumber = 255;
// Files read here are a few hundred bytes; the cap only keeps a wrong name
// (a log file, a device behind a symlink) from filling memory.
constexpr std::size_t kMaxInputBytes = 16u << 20;
// The old DOS end-of-text padding sits in the last 128-byte record.
constexpr off_t kCtrlZSearchBytes = 128;
constexpr double kLockRetrySeconds = 0.05;
constexpr mode_t kNewFileMode = 0644;
constexpr char kBackslash = '\\';
constexpr char kSlash = '/';
constexpr char kDriveColon = ':';
constexpr std::string_view kLineEnd = "\r\n";

// Closes a descriptor on every way out unless it was handed on.
class FdGuard {
 public:
  explicit FdGuard(int fd) : fd_(fd) {}
  ~FdGuard() {
    if (fd_ >= 0) close(fd_);
  }
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  int Release() { return std::exchange(fd_, -1); }
  int Get() const { return fd_; }

 private:
  int fd_;
};

// What failed on `path`, with the system's own words for errno; errno is
// read first, before anything here can change it.
std::string SystemError(const char* doing, const std::filesystem::path& path) {
  int error = errno;
  return std::string(doing) + " " + path.string() + ": " + std::strerror(error);
}
std::string SystemError(const char* doing) {
  int error = errno;
  return std::string(doing) + ": " + std::strerror(error);
}

// Both DOS separators; a forward slash is split on too, so that no component
// of the Linux path ever escapes the checks below.
bool IsSeparator(char c) { return c == kBackslash || c == kSlash; }

// A letter that may name a drive before its colon.
bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The dosdevices entries are named in lower case ("c:").
char LowerCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Splits a DOS path on its separators; empty, "." and ".." components are
// refused so a name can never climb out of its drive or the node directory.
std::vector<std::string> Components(std::string_view path, std::string_view whole_name) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && !IsSeparator(path[i])) continue;
    std::string_view part = path.substr(start, i - start);
    if (part.empty() || part == "." || part == "..") {
      Fail(std::string(whole_name) + ": a name with an empty, \".\" or \"..\" part is refused");
    }
    parts.emplace_back(part);
    start = i + 1;
  }
  return parts;
}

// Data files are plain files; a directory or device under their name is
// refused. The size the file has now.
off_t RequireRegularFile(int fd, const std::filesystem::path& path) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    Fail(path.string() + " is not a regular file");
  }
  return info.st_size;
}

// A file appended to is a file of its own: a second name of it is as much a
// way into another file as a symbolic link (a hard link to a shell's
// start-up file, say), and is refused like one.
void RequireOneName(int fd, const std::filesystem::path& path) {
  struct stat info {};
  if (fstat(fd, &info) != 0) Fail(SystemError("cannot stat", path));
  if (info.st_nlink > 1) {
    Fail(path.string() + " is one of " + std::to_string(info.st_nlink) +
         " names of one file (a hard link), not a file of its own");
  }
}

// True when the last name of `path` is a symbolic link; errno is kept for a
// report of the failure that led here.
bool IsSymbolicLink(const std::filesystem::path& path) {
  int error = errno;
  struct stat info {};
  bool link = lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
  errno = error;
  return link;
}

// Gives an exclusive lock back on every way out. It is held only as long as
// one change of an append file takes, never while a caller types, so doors
// on other nodes are kept out for no more than one write.
class LockRelease {
 public:
  explicit LockRelease(int fd) : fd_(fd) {}
  ~LockRelease() { flock(fd_, LOCK_UN); }
  LockRelease(const LockRelease&) = delete;
  LockRelease& operator=(const LockRelease&) = delete;

 private:
  int fd_;
};

// Cuts the file at the first Ctrl-Z in its last 128 bytes, so that appended
// lines follow the text rather than its old end-of-file padding.
void CutAtCtrlZ(int fd, const std::filesystem::path& path) {
  struct stat info {};
  if (fstat(fd, &info) != 0) Fail(SystemError("cannot stat", path));
  off_t start = std::max<off_t>(0, info.st_size - kCtrlZSearchBytes);
  char tail[kCtrlZSearchBytes];
  std::size_t have = 0;
  auto want = static_cast<std::size_t>(info.st_size - start);
  while (have < want) {
    ssize_t got = pread(fd, tail + have, want - have, start + static_cast<off_t>(have));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) Fail(SystemError("cannot read", path));
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  auto* ctrl_z = static_cast<char*>(std::memchr(tail, kCtrlZ, have));
  if (ctrl_z == nullptr) return;
  if (ftruncate(fd, start + (ctrl_z - tail)) != 0) Fail(SystemError("cannot truncate", path));
}

// Writes all of `bytes`; any error (a full disk, an I/O error) is a run-time
// failure, never a silently lost line.
void WriteAllOrFail(int fd, std::string_view bytes) {
  if (!WriteAll(fd, bytes)) Fail(SystemError("write failed"));
}

// Appends `bytes` whole or not at all: when a write fails part-way (a full
// disk, a size limit) what it left is cut off again, so the file never keeps
// part of a line to which the next writer's line would be glued. Runs under
// the file's lock, so the size taken before the write is still the end.
void AppendWhole(int fd, std::string_view bytes, const std::filesystem::path& path) {
  struct stat info {};
  if (fstat(fd, &info) != 0) Fail(SystemError("cannot stat", path));
  try {
    WriteAllOrFail(fd, bytes);
  } catch (const RunTimeFailure&) {
    if (ftruncate(fd, info.st_size) != 0) {
      // The partial line stays; the failure below is all that can be reported.
    }
    throw;
  }
}

// File numbers run from 1 to 255.
void CheckNumber(int number) {
  if (number < kFirstNumber || number > kLastNumber) {
    Fail("bad file number " + std::to_string(number));
  }
}

}  // namespace

// One open numbered file: the text of a file opened for input, or the
// descriptor of a file opened for appending and the path it was opened by.
class NumberedFile {
 public:
  explicit NumberedFile(std::string bytes) : reader_(std::in_place, std::move(bytes)) {}
  NumberedFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  ~NumberedFile() {
    if (fd_ >= 0) close(fd_);
  }
  NumberedFile(const NumberedFile&) = delete;
  NumberedFile& operator=(const NumberedFile&) = delete;

  // The reader of an input file; other modes cannot be read.
  ItemReader& Reader() {
    if (!reader_) Fail("bad file mode: not open for input");
    return *reader_;
  }
  // The descriptor of an append file; other modes cannot be written.
  int Descriptor() const {
    if (fd_ < 0) Fail("bad file mode: not open for append");
    return fd_;
  }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::optional<ItemReader> reader_;
  int fd_ = -1;
  std::filesystem::path path_;
};

Files::Files(std::filesystem::path base, Clock& clock, Waiter& waiter)
    : base_(std::move(base)), clock_(clock), waiter_(waiter) {}

Files::Files(std::filesystem::path base)
    : base_(std::move(base)), clock_(own_clock_), waiter_(own_waiter_) {}

Files::~Files() { CloseAll(); }

void Files::OpenForInput(std::string_view name, int number) {
  CheckNumber(number);
  if (open_.count(number) != 0) Fail("file number already open");
  std::string bytes = ReadSmallFile(Resolve(name), kMaxInputBytes);
  open_[number] = std::make_unique<NumberedFile>(std::move(bytes));
}

void Files::OpenForAppend(std::string_view name, int number) {
  CheckNumber(number);
  if (open_.count(number) != 0) Fail("file number already open");
  auto path = Resolve(name);
  // The file itself is never reached through a link: one left in its place
  // would have a rejected caller's lines appended to whatever it names (a
  // shell's start-up file, say), and that file cut at its first Ctrl-Z. Nor
  // does the open block, so a FIFO under the name cannot hang the door.
  FdGuard fd(open(path.c_str(),
                  O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                  kNewFileMode));
  if (fd.Get() < 0) {
    if (errno == ELOOP && IsSymbolicLink(path)) {
      Fail(path.string() + " is a symbolic link, not a regular file");
    }
    Fail(SystemError("cannot open for appending", path));
  }
  RequireRegularFile(fd.Get(), path);
  RequireOneName(fd.Get(), path);
  {
    LockExclusive(fd.Get(), path);
    LockRelease release(fd.Get());
    CutAtCtrlZ(fd.Get(), path);
  }
  open_[number] = std::make_unique<NumberedFile>(fd.Release(), path);
}

std::string Files::LineInput(int number) { return Get(number).Reader().ReadLine(); }

std::string Files::InputText(int number) { return Get(number).Reader().ReadText(); }

std::int16_t Files::InputInt16(int number) { return Get(number).Reader().ReadInt16(); }

bool Files::AtEnd(int number) { return Get(number).Reader().AtEnd(); }

void Files::WriteLine(int number, std::string_view text) {
  std::string line(text);
  line += kLineEnd;
  AppendLocked(number, line);
}

void Files::WriteLines(int number, const std::vector<std::string>& texts) {
  std::string lines;
  for (const std::string& text : texts) {
    lines += text;
    lines += kLineEnd;
  }
  AppendLocked(number, lines);
}

void Files::AppendLocked(int number, std::string_view bytes) {
  NumberedFile& file = Get(number);
  if (bytes.empty()) return;
  LockExclusive(file.Descriptor(), file.Path());
  LockRelease release(file.Descriptor());
  AppendWhole(file.Descriptor(), bytes, file.Path());
}

void Files::Close(int number) { open_.erase(number); }

void Files::CloseAll() { open_.clear(); }

int Files::FreeFile() const {
  for (int number = kFirstNumber; number <= kLastNumber; ++number) {
    if (open_.count(number) == 0) return number;
  }
  Fail("too many files open");
}

int Files::OpenCount() const { return static_cast<int>(open_.size()); }

std::filesystem::path Files::Resolve(std::string_view dos_name) const {
  if (dos_name.empty() || dos_name.find('\0') != std::string_view::npos) {
    Fail("bad file name");
  }
  std::filesystem::path dir = base_;
  std::string_view rest = dos_name;
  if (rest.size() >= 2 && IsDriveLetter(rest[0]) && rest[1] == kDriveColon) {
    // A drive plays the directory its dosdevices entry leads to, else "/".
    dir = "/";
    if (auto devices = FindEntry(base_, kDosDevices)) {
      std::string drive{LowerCase(rest[0]), kDriveColon};
      if (auto root = FindEntry(*devices, drive)) dir = *root;
    }
    rest.remove_prefix(2);
    if (!rest.empty() && IsSeparator(rest.front())) rest.remove_prefix(1);
  } else if (IsSeparator(rest.front())) {
    // The root of the current drive has no place on this machine.
    Fail("bad file name: " + std::string(dos_name));
  }
  for (const auto& part : Components(rest, dos_name)) dir = EntryOrNew(dir, part);
  return dir;
}

// Tries without blocking, so that the wait is bounded (another node's door
// holds the lock only while it writes), and between tries pauses in the
// door's waiter, where signals are taken, on the door's clock. Keys and
// bytes that come meanwhile stay for the dialog.
void Files::LockExclusive(int fd, const std::filesystem::path& path) {
  const double timeout = std::chrono::duration<double>(lock_timeout_).count();
  Stopwatch watch(clock_);
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) Fail(SystemError("cannot lock", path));
    double waited = watch.Elapsed();
    if (waited >= timeout) Fail(path.string() + " stays locked by another program");
    waiter_.Pause(std::min(kLockRetrySeconds, timeout - waited));
  }
}

NumberedFile& Files::Get(int number) {
  CheckNumber(number);
  auto it = open_.find(number);
  if (it == open_.end()) Fail("bad file number " + std::to_string(number) + ": not open");
  return *it->second;
}

void EndProgram(Files& files, int code) {
  files.CloseAll();
  throw ProgramEnded{code};
}

}  // namespace platform
