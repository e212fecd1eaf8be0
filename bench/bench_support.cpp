// The benchmarks' shared pieces (bench_support.h): the real door started in a
// node directory with its COM2 on a pseudo-terminal, reads with deadlines, a
// child's CPU time and peak memory read from /proc, and order statistics.

#include "bench_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>

// Starts a gate process for a benchmark, exchanges bytes with it over its line and measures it
// from outside. Door's constructor prepares the node directory and calls Spawn; ReadUntil and
// ReadCount then gather output through ReadWhile and DrainNow into a string that the caller keeps
// between calls. Figures under /proc are looked up by pid, so they have to be read before the
// child is reaped. Reap collects the exit usage and gives up the pid, which must not be used
// afterwards.
extern char** environ;

namespace bench {
namespace {

constexpr std::size_t kReadChunk = 4096;
constexpr std::string_view kAccountPrompt = "Account Number";
// /proc/<pid>/stat: utime and stime are fields 14 and 15, counted from 1.
constexpr int kUtimeField = 14;
constexpr double kNanosPerSecond = 1e9;

[[noreturn]] void SystemError(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Milliseconds left until `deadline`, at least 0.
int MillisLeft(SteadyClock::time_point deadline) {
  auto left = std::chrono::duration_cast<Millis>(deadline - SteadyClock::now()).count();
  // A negative timeout would make poll wait forever, so a passed deadline becomes 0.
  return left > 0 ? static_cast<int>(left) : 0;
}

// Reads what is there now; false when the other side is gone.
bool DrainNow(int fd, std::string& received) {
  char buffer[kReadChunk];
  // Reads on until the descriptor would block, so it has to be non-blocking. End of file and other
  // errors, such as EIO from a pty master whose slave side is closed, count as the other side
  // gone.
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      received.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

// Reads until `done` holds or the deadline passes.
template <typename Done>
bool ReadWhile(int fd, std::string& received, Done done, Millis timeout) {
  auto deadline = SteadyClock::now() + timeout;
  for (;;) {
    // Tested before polling, so bytes left over from an earlier call can satisfy it without
    // waiting.
    if (done()) return true;
    pollfd entry{fd, POLLIN, 0};
    int ready = poll(&entry, 1, MillisLeft(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return done();
    // The last bytes may arrive together with the hang-up, so `done` is asked once more.
    if (!DrainNow(fd, received)) return done();
  }
}

}  // namespace

const char* GateBinary() {
  const char* other = std::getenv("BENCH_GATE");
  return other != nullptr && *other != '\0' ? other : GATE_BINARY;
}

const char* DoorCommandBinary() {
  const char* other = std::getenv("BENCH_DOOR_COMMAND");
  return other != nullptr && *other != '\0' ? other : DOOR_COMMAND_BINARY;
}

std::string SiblingBinary(std::string_view name) {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
}

pid_t Spawn(const std::string& binary, const std::filesystem::path& dir,
            const std::vector<std::string>& args, const char* stdio, int handed) {
  std::vector<std::string> words{binary};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers are taken once `words` is complete: growing the vector could move the strings.
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child runs these actions in the order added: the directory changes before `stdio` is
  // opened, and standard input is open before it is copied. O_NOCTTY keeps a terminal given as
  // `stdio` from becoming the new session's controlling terminal.
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, stdio, O_RDWR | O_NOCTTY, 0);
  posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDERR_FILENO);
  // The copy made by dup2 has no close-on-exec flag, so it survives exec even when `handed` itself
  // is marked to close.
  if (handed >= 0) posix_spawn_file_actions_adddup2(&actions, handed, kLineHandle);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

  pid_t pid = -1;
  int error = posix_spawn(&pid, binary.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    // posix_spawn returns its error code, while SystemError reads errno.
    errno = error;
    SystemError("posix_spawn " + binary);
  }
  return pid;
}

bool WaitReadable(int fd, Millis timeout) {
  pollfd entry{fd, POLLIN, 0};
  int ready;
  do {
    ready = poll(&entry, 1, static_cast<int>(timeout.count()));
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

rusage Reap(pid_t pid) {
  rusage usage{};
  int status = 0;
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) SystemError("wait4");
  }
  return usage;
}

rusage KillAndReap(pid_t pid) {
  // A child that has ended but is not yet reaped still holds its pid, so the signal cannot hit
  // another process.
  kill(pid, SIGKILL);
  return Reap(pid);
}

bool ReapWithin(pid_t pid, Millis timeout, rusage& usage) {
  // A pidfd turns readable when the process ends, which gives the wait a timeout that wait4 does
  // not have.
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) SystemError("pidfd_open");
  pollfd entry{pidfd, POLLIN, 0};
  int ready;
  do {
    ready = poll(&entry, 1, static_cast<int>(timeout.count()));
  } while (ready < 0 && errno == EINTR);
  close(pidfd);
  if (ready <= 0) return false;
  usage = Reap(pid);
  return true;
}

bool StillRunning(pid_t pid) {
  siginfo_t info{};
  // WNOWAIT leaves an ended child to be reaped, so Reap can still collect its usage. With WNOHANG,
  // si_pid stays 0 while the child runs.
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return false;
  }
  return info.si_pid == 0;
}

// A figure whose file cannot be read keeps its default from CpuTime.
CpuTime ReadCpuTime(pid_t pid) {
  CpuTime cpu;
  std::string proc = "/proc/" + std::to_string(pid);
  {
    std::ifstream in(proc + "/schedstat");
    double nanos = 0;
    if (in >> nanos) cpu.sched_seconds = nanos / kNanosPerSecond;
  }
  {
    std::ifstream in(proc + "/status");
    std::string key;
    while (in >> key) {
      if (key == "voluntary_ctxt_switches:") {
        in >> cpu.voluntary_switches;
        break;
      }
      in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
  }
  std::ifstream in(proc + "/stat");
  std::string line;
  std::getline(in, line);
  // The command name (field 2) may hold blanks; the fields after it start
  // behind its closing parenthesis, with field 3.
  auto close = line.rfind(')');
  // The last parenthesis is searched for because the name may contain one too.
  if (close == std::string::npos) return cpu;
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  double ticks = 0;
  // Field 3 is a letter, so only fields 14 and 15 are converted. With 30 and 12 ticks at 100 a
  // second the result is 0.42.
  for (int number = 3; number <= kUtimeField + 1 && fields >> field; ++number) {
    if (number >= kUtimeField) ticks += std::stod(field);
  }
  cpu.tick_seconds = ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
  return cpu;
}

long ReadPeakResidentKib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (in >> key) {
    if (key == "VmHWM:") {
      long kib = -1;
      in >> kib;
      return kib;
    }
    in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  // Also reached for a child that has ended but is not reaped: its status no longer has memory
  // lines.
  return -1;
}

bool ReadUntil(int fd, std::string& received, bool (*done)(std::string_view), Millis timeout) {
  return ReadWhile(fd, received, [&] { return done(received); }, timeout);
}

bool ReadCount(int fd, std::string& received, std::size_t count, Millis timeout) {
  return ReadWhile(fd, received, [&] { return received.size() >= count; }, timeout);
}

bool AccountPromptShown(std::string_view received) {
  auto at = received.find(kAccountPrompt);
  if (at == std::string_view::npos) return false;
  // The prompt ends with ": " and the colour of the answer.
  auto colon = received.find(": ", at);
  // A terminal colour sequence ends in 'm'. It must be the last byte received, so a sequence cut
  // off midway does not count.
  return colon != std::string_view::npos && received.back() == 'm';
}

Door::Door(std::string_view level, Line line) {
  // The call and the link are written before Spawn, so they are in place when the gate starts.
  node_.WriteCall("2400", level);
  if (line == Line::kPseudoTerminal) {
    node_.LinkCom2(line_.SlavePath());
    pid_ = Spawn(GateBinary(), node_.Path());
    return;
  }
  int pair[2];
  // Close-on-exec keeps the caller's end out of the door, which would otherwise hold its own peer
  // open.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) SystemError("socketpair");
  // /proc/self is resolved by the process that follows the link, so this means the door's own
  // descriptor 5.
  node_.LinkCom2("/proc/self/fd/" + std::to_string(kLineHandle));
  pid_ = Spawn(GateBinary(), node_.Path(), {}, "/dev/null", pair[0]);
  // With this copy closed, the door's exit shows as end of file on the caller's socket.
  close(pair[0]);
  caller_socket_ = pair[1];
  // DrainNow relies on this to stop when nothing more is there.
  fcntl(caller_socket_, F_SETFL, fcntl(caller_socket_, F_GETFL) | O_NONBLOCK);
}

Door::~Door() {
  if (pid_ > 0) Kill();
  if (caller_socket_ >= 0) close(caller_socket_);
}

bool Door::WaitForPrompt(Millis timeout) {
  return ReadUntil(Master(), received_, &AccountPromptShown, timeout);
}

rusage Door::Kill() {
  rusage usage = KillAndReap(pid_);
  // Keeps the destructor from killing and reaping the same pid again.
  pid_ = -1;
  return usage;
}

Summary Summarise(std::vector<double> sample) {
  Summary summary;
  if (sample.empty()) return summary;
  std::sort(sample.begin(), sample.end());
  // Nearest rank: the smallest value with at least p of the sample at or below it.
  auto rank = [&](double p) {
    // With four values, the median has rank 2 and p90 has ceil(3.6) = 4, the largest. The result
    // is a measured value, not a mean of two. The clamp keeps the rank between 1 and the sample
    // size.
    auto index = static_cast<std::size_t>(std::ceil(p * static_cast<double>(sample.size())));
    return sample[std::clamp<std::size_t>(index, 1, sample.size()) - 1];
  };
  summary.median = rank(0.5);
  summary.p90 = rank(0.9);
  summary.p99 = rank(0.99);
  summary.min = sample.front();
  summary.max = sample.back();
  return summary;
}

double Seconds(SteadyClock::time_point from, SteadyClock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

}  // namespace bench
