// The node's call lock: taken, the earlier call's door ended when it still
// holds it, and the holders named for a later call.

#include "node/call_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>
#include <utility>

#include "node/node_files.h"

namespace node {
namespace {

constexpr long kPollNanos = 20 * 1000 * 1000;
constexpr double kKillWaitSeconds = 1.0;
constexpr std::size_t kHoldersLimit = 4096;
// The holders' lines take this much room at most: two processes.
constexpr std::size_t kHoldersSize = 64;
// Fields 4 (the parent) and 22 (the start time) of /proc/PID/stat as words
// after the command's closing paren: field 2 ends there, so word N is field
// N + 2, and the state (field 3) is word 1.
constexpr int kParentWord = 2;
constexpr int kStartWord = 20;

// Seconds on the monotonic clock.
double Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Tries to take the lock until `seconds` have passed; true when taken.
bool TakeWithin(int fd, double seconds) {
  double deadline = Now() + seconds;
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (Now() >= deadline) return false;
    timespec pause{0, kPollNanos};
    nanosleep(&pause, nullptr);
  }
}

// The next blank-separated word of `text`, taken off its front.
std::string_view NextWord(std::string_view& text) {
  std::size_t begin = text.find_first_not_of(" \t\n");
  if (begin == std::string_view::npos) {
    text = {};
    return {};
  }
  std::size_t end = text.find_first_of(" \t\n", begin);
  std::string_view word = text.substr(begin, end - begin);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end);
  return word;
}

// The next word of `text` as a number, or -1.
long long NextNumber(std::string_view& text) {
  std::string_view word = NextWord(text);
  long long value = -1;
  auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  return error == std::errc() && end == word.data() + word.size() && !word.empty() ? value : -1;
}

// Up to `limit` bytes from the start of `fd`.
std::string ReadFront(int fd, std::size_t limit) {
  std::string text(limit, '\0');
  ssize_t got = pread(fd, text.data(), text.size(), 0);
  text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return text;
}

// The holders an earlier call wrote: "PID START" lines.
std::vector<std::pair<pid_t, long long>> ReadHolders(int fd) {
  std::vector<std::pair<pid_t, long long>> holders;
  std::string bytes = ReadFront(fd, kHoldersLimit);
  std::string_view text = bytes;
  for (;;) {
    long long pid = NextNumber(text);
    long long start = NextNumber(text);
    if (pid < 0 || start < 0) break;
    if (pid > 1 && pid < (1LL << 30)) holders.emplace_back(static_cast<pid_t>(pid), start);
  }
  return holders;
}

// What /proc/PID/stat tells of a process: its start time in clock ticks
// since boot (-1 when it is not running), its parent, and whether it has
// ended (a zombie holds nothing any more, the lock's descriptor included).
struct ProcessFacts {
  long long start = -1;
  long long parent = -1;
  bool ended = false;
};

// The facts of process `pid`; a start of -1 when there is no such process.
ProcessFacts ReadProcess(pid_t pid) {
  std::string path = "/proc/" + std::to_string(pid) + "/stat";
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string bytes = ReadFront(fd, kHoldersLimit);
  close(fd);
  std::size_t paren = bytes.rfind(')');
  if (paren == std::string::npos) return {};
  std::string_view fields = std::string_view(bytes).substr(paren + 1);
  ProcessFacts facts;
  std::string_view state = NextWord(fields);  // word 1, the one before the parent
  facts.ended = state == "Z" || state == "X";
  facts.parent = NextNumber(fields);
  for (int word = kParentWord + 1; word < kStartWord; ++word) NextWord(fields);
  facts.start = NextNumber(fields);
  return facts;
}

// Sends `signal_number` to every holder that is still the process it was
// and has not ended. SIGHUP goes to a holder only when its parent is not a
// holder too: the door command passes a hang-up on to the gate it runs, and
// a gate that got a second one would end at once, cutting its rejection
// short.
int Signal(const std::vector<std::pair<pid_t, long long>>& holders, int signal_number) {
  std::vector<std::pair<pid_t, long long>> alive;
  for (const auto& [pid, start] : holders) {
    ProcessFacts facts = ReadProcess(pid);
    if (facts.start == start && !facts.ended) alive.emplace_back(pid, facts.parent);
  }
  auto is_holder = [&alive](long long pid) {
    return std::any_of(alive.begin(), alive.end(),
                       [pid](const auto& held) { return held.first == pid; });
  };
  int sent = 0;
  for (const auto& [pid, parent] : alive) {
    if (signal_number == SIGHUP && is_holder(parent)) continue;
    if (kill(pid, signal_number) == 0) ++sent;
  }
  return sent;
}

// Why the file open as `fd` cannot be the node's lock, which is written in
// place: anything but a regular file, and a second name of another file (a
// hard link, which another user of the node may have made to any file of
// the door's user) as much as a symbolic link would be; empty when it can.
std::string LockFileProblem(int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return std::strerror(errno);
  if (!S_ISREG(status.st_mode)) return "not a regular file";
  if (status.st_nlink > 1) {
    return "one of " + std::to_string(status.st_nlink) +
           " names of one file (a hard link), not a file of its own";
  }
  return {};
}

}  // namespace

long long ProcessStart(pid_t pid) { return ReadProcess(pid).start; }

CallLock::CallLock(const std::filesystem::path& node, std::vector<std::string>& notes,
                   double grace_seconds) {
  std::filesystem::path path = node / kCallLock;
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                kFileMode);
  std::string problem = fd < 0 ? std::strerror(errno) : LockFileProblem(fd);
  if (!problem.empty()) {
    if (fd >= 0) close(fd);
    notes.push_back("cannot lock the node (" + std::string(kCallLock) + ": " + problem +
                    "): the call goes on unlocked");
    return;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    auto earlier = ReadHolders(fd);
    int ended = Signal(earlier, SIGHUP);
    notes.push_back("an earlier call's door still runs on the node: " + std::to_string(ended) +
                    " of its processes sent SIGHUP");
    if (!TakeWithin(fd, grace_seconds)) {
      // Read again: a call that had just begun names its gate only now.
      int killed = Signal(ReadHolders(fd), SIGKILL);
      notes.push_back(std::to_string(killed) + " of them still there after the grace time: SIGKILL");
      if (killed == 0 || !TakeWithin(fd, kKillWaitSeconds)) {
        close(fd);
        notes.push_back("the earlier call still holds the node: this call goes on unlocked");
        return;
      }
    }
  }
  fd_ = fd;
  holders_.push_back(getpid());
}

CallLock::~CallLock() {
  if (fd_ >= 0) close(fd_);
}

void CallLock::AddHolder(pid_t pid) {
  if (fd_ < 0) return;
  holders_.push_back(pid);
  WriteHolders();
}

// Written in place, padded to one size: the file never shrinks, so it is
// never truncated, which would have the file system write out what it held.
void CallLock::WriteHolders() {
  std::string text;
  for (pid_t pid : holders_) text += std::to_string(pid) + " " + std::to_string(ProcessStart(pid)) + "\n";
  if (text.size() < kHoldersSize) text.resize(kHoldersSize, ' ');
  ssize_t ignored = pwrite(fd_, text.data(), text.size(), 0);
  (void)ignored;
}

}  // namespace node
