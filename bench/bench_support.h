#pragma once

// What the benchmarks share: starting the real door (or any program) in a
// node directory with its COM2 on a pseudo-terminal, reading what it sends
// with deadlines, CPU time and exit usage of a child, and order statistics.

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/harness.h"

namespace bench {

using SteadyClock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

// The gate binary of this build, or the one BENCH_GATE names (to measure
// another build's door with the same benchmark).
const char* GateBinary();
// The door command of this build, or the one BENCH_DOOR_COMMAND names.
const char* DoorCommandBinary();
// A bench program of this build that sits beside the running one.
std::string SiblingBinary(std::string_view name);

// Starts `binary` with `args` in `dir` as a session leader, standard input,
// output and error on `stdio` (/dev/null: as a host starts a headless door).
// posix_spawn, so the cost up to exec is the same for every program started
// this way.
// `handed`, when >= 0, is handed down as descriptor kLineHandle, as a host
// hands down a caller's socket.
pid_t Spawn(const std::string& binary, const std::filesystem::path& dir,
            const std::vector<std::string>& args = {}, const char* stdio = "/dev/null",
            int handed = -1);

// The descriptor number under which a socket line is handed down.
inline constexpr int kLineHandle = 5;

// Waits until `fd` has something to read; false at the deadline.
bool WaitReadable(int fd, Millis timeout);

// Kills a child that is still running and reaps it; its usage is returned.
rusage KillAndReap(pid_t pid);
// Waits for a child to end; its usage is returned.
rusage Reap(pid_t pid);
// Waits up to `timeout` for a child to end and reaps it; false (and the
// child left running) at the deadline.
bool ReapWithin(pid_t pid, Millis timeout, rusage& usage);
// True while the child has not ended (it is not reaped).
bool StillRunning(pid_t pid);

// CPU time a process has used so far, user and system together.
struct CpuTime {
  // From /proc/<pid>/schedstat: nanoseconds on a CPU (no tick rounding);
  // negative when the kernel does not offer it.
  double sched_seconds = -1;
  // From /proc/<pid>/stat: utime + stime in clock ticks, as seconds.
  double tick_seconds = 0;
  // From /proc/<pid>/status: how often the process gave up the CPU to
  // wait (each is one sleep and one wake-up).
  long voluntary_switches = 0;
};
CpuTime ReadCpuTime(pid_t pid);
// The peak resident memory of a running process's own image in KiB (VmHWM
// of /proc/<pid>/status); -1 when it cannot be read.
long ReadPeakResidentKib(pid_t pid);

// Reads from a non-blocking descriptor until `done(received)` holds; false
// at the deadline or when the other side is gone.
bool ReadUntil(int fd, std::string& received, bool (*done)(std::string_view),
               Millis timeout);
// Reads from a non-blocking descriptor until `received` holds `count` bytes.
bool ReadCount(int fd, std::string& received, std::size_t count, Millis timeout);

// True once the account prompt has been sent completely: its text, the
// colon and the colour that follows it.
bool AccountPromptShown(std::string_view received);

// One door started for a call: its node directory, its caller's line and
// the process. The destructor kills a door still running.
class Door {
 public:
  // The kinds of line a door is started on.
  enum class Line { kPseudoTerminal, kSocket };
  // Starts the gate for a caller of `level`; the configuration flags 20.
  explicit Door(std::string_view level, Line line = Line::kPseudoTerminal);
  ~Door();
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;

  pid_t Pid() const { return pid_; }
  // The caller's end of the line: the pty master or the caller's socket.
  int Master() const { return caller_socket_ >= 0 ? caller_socket_ : line_.Master(); }
  std::string& Received() { return received_; }
  // Waits for the account prompt; false at the deadline.
  bool WaitForPrompt(Millis timeout = Millis(10000));
  // Kills the door and returns its usage.
  rusage Kill();

 private:
  e2e::NodeDir node_;
  e2e::Pty line_;
  int caller_socket_ = -1;
  std::string received_;
  pid_t pid_ = -1;
};

// Order statistics of a sample, in the sample's unit.
struct Summary {
  double median = 0;
  double p90 = 0;
  double p99 = 0;
  double min = 0;
  double max = 0;
};
Summary Summarise(std::vector<double> sample);

// Seconds between two moments.
double Seconds(SteadyClock::time_point from, SteadyClock::time_point to);

}  // namespace bench
