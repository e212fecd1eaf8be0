// Start-up: from starting the door for a caller who passes by to the first
// byte on the caller's line, the gate alone and through the door command as
// a pty host starts it, beside /bin/true and an empty C++ program started the
// same way (to their exit), and the peak resident memory of each.
//
//   bench_startup [--runs N]

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

constexpr int kDefaultRuns = 40;
constexpr int kWarmUpRuns = 3;
constexpr int kMemoryRuns = 3;
constexpr double kMicrosPerSecond = 1e6;
constexpr bench::Millis kRunTimeout{5000};
constexpr const char* kTrue = "/bin/true";
// A caller whose level the configuration does not flag.
constexpr const char* kPassByLevel = "5";
// The drop file a pty host writes for that caller: DOOR32.SYS, comm type 2,
// no socket, the caller's line the door's standard input.
constexpr std::string_view kPassByDropFile =
    "2\r\n-1\r\n38400\r\nBench BBS\r\n7\r\nBench Caller\r\nbench\r\n5\r\n60\r\n1\r\n1\r\n";

struct Run {
  double first_byte = 0;  // microseconds from the spawn
  double exit = 0;        // microseconds from the spawn
};

// The times of a door started at `start` as `pid`: its first byte on the
// line's `master` side and its end; false when it sent nothing or did not end.
bool TimeTheRun(bench::SteadyClock::time_point start, pid_t pid, int master, Run& run) {
  bool sent = bench::WaitReadable(master, kRunTimeout);
  auto first_byte = bench::SteadyClock::now();
  rusage usage{};
  bool ended = bench::ReapWithin(pid, kRunTimeout, usage);
  auto exit = bench::SteadyClock::now();
  if (!ended) bench::KillAndReap(pid);
  if (!sent || !ended) return false;
  run.first_byte = bench::Seconds(start, first_byte) * kMicrosPerSecond;
  run.exit = bench::Seconds(start, exit) * kMicrosPerSecond;
  return true;
}

// One pass-by in a fresh node directory with a fresh line.
bool DoorRun(Run& run) {
  e2e::NodeDir node;
  e2e::Pty line;
  node.WriteCall("2400", kPassByLevel);
  node.LinkCom2(line.SlavePath());

  auto start = bench::SteadyClock::now();
  return TimeTheRun(start, bench::Spawn(bench::GateBinary(), node.Path()), line.Master(), run);
}

// One pass-by through the door command in `node`, as a pty host starts it:
// this call's drop file in the node directory, the caller's line on standard
// input.
bool DoorCommandCall(e2e::NodeDir& node, Run& run) {
  e2e::Pty line;
  node.Write("DOOR32.SYS", kPassByDropFile);
  auto start = bench::SteadyClock::now();
  pid_t pid = bench::Spawn(bench::DoorCommandBinary(), node.Path(), {"."},
                           line.SlavePath().c_str());
  return TimeTheRun(start, pid, line.Master(), run);
}

// The door command's first call on a new node (it makes dosdevices and the
// per-call files), or, with `after_a_call`, a call on a node an earlier
// call has set up, as a host's node is from its second call on.
bool DoorCommandRun(Run& run, bool after_a_call) {
  e2e::NodeDir node;
  node.Write("SECURE.DAT", e2e::kFlaggedConfig);
  Run earlier;
  if (after_a_call && !DoorCommandCall(node, earlier)) return false;
  return DoorCommandCall(node, run);
}

// A reference program, started the same way in the same kind of directory.
bool ReferenceRun(const std::string& binary, Run& run) {
  e2e::NodeDir node;
  auto start = bench::SteadyClock::now();
  pid_t pid = bench::Spawn(binary, node.Path());
  rusage usage{};
  bool ended = bench::ReapWithin(pid, kRunTimeout, usage);
  auto exit = bench::SteadyClock::now();
  if (!ended) {
    bench::KillAndReap(pid);
    return false;
  }
  run.exit = bench::Seconds(start, exit) * kMicrosPerSecond;
  return true;
}

// ru_maxrss of `binary` run for a pass-by, started through the small probe
// so that the benchmark's own memory does not count; -1 on failure.
long PeakResidentKib(const std::string& binary) {
  e2e::NodeDir node;
  e2e::Pty line;
  node.WriteCall("2400", kPassByLevel);
  node.LinkCom2(line.SlavePath());
  std::filesystem::path result = node.Path() / "maxrss.txt";
  pid_t pid = bench::Spawn(bench::SiblingBinary("bench_rss_probe"), node.Path(),
                           {result.string(), binary});
  rusage usage{};
  if (!bench::ReapWithin(pid, kRunTimeout, usage)) {
    bench::KillAndReap(pid);
    return -1;
  }
  std::ifstream in(result);
  long kib = -1;
  in >> kib;
  return kib;
}

// The gate's first byte should come within this factor of /bin/true's exit,
// and the door command's within the second.
constexpr double kFloorGoal = 1.5;
constexpr double kDoorCommandGoal = 2.0;

// One line of figures in microseconds.
void PrintLine(const char* what, const std::vector<double>& sample) {
  bench::Summary summary = bench::Summarise(sample);
  std::printf("  %-40s median %7.0f us   p90 %7.0f us   (min %.0f)\n", what, summary.median,
              summary.p90, summary.min);
}

}  // namespace

// Interleaved timing runs, then the memory runs; exit code 1 on a failed run.
int main(int argc, char** argv) {
  int runs = kDefaultRuns;
  if (argc == 3 && std::strcmp(argv[1], "--runs") == 0) runs = std::atoi(argv[2]);
  std::printf("Start-up: %d runs each, interleaved, spawned in a node directory\n", runs);

  std::vector<double> door_first_byte;
  std::vector<double> door_exit;
  std::vector<double> command_first_byte;
  std::vector<double> command_exit;
  std::vector<double> later_first_byte;
  std::vector<double> true_exit;
  std::vector<double> cxx_exit;
  const std::string empty_cxx = bench::SiblingBinary("bench_empty_cxx");
  for (int i = 0; i < kWarmUpRuns + runs; ++i) {
    Run door;
    Run command;
    Run later;
    Run true_run;
    Run cxx_run;
    if (!DoorRun(door) || !DoorCommandRun(command, false) || !DoorCommandRun(later, true)) {
      std::printf("  the door sent nothing or did not end\n");
      return 1;
    }
    if (!ReferenceRun(kTrue, true_run) || !ReferenceRun(empty_cxx, cxx_run)) {
      std::printf("  a reference program did not end\n");
      return 1;
    }
    if (i < kWarmUpRuns) continue;
    door_first_byte.push_back(door.first_byte);
    door_exit.push_back(door.exit);
    command_first_byte.push_back(command.first_byte);
    command_exit.push_back(command.exit);
    later_first_byte.push_back(later.first_byte);
    true_exit.push_back(true_run.exit);
    cxx_exit.push_back(cxx_run.exit);
  }
  PrintLine("door pass-by: spawn to first byte on line", door_first_byte);
  PrintLine("door pass-by: spawn to exit", door_exit);
  PrintLine("door command pass-by: to first byte", command_first_byte);
  PrintLine("door command pass-by: to exit", command_exit);
  PrintLine("door command, node after a call: first byte", later_first_byte);
  PrintLine("/bin/true: spawn to exit (reference)", true_exit);
  PrintLine("empty C++ program: spawn to exit", cxx_exit);
  double first_byte = bench::Summarise(door_first_byte).median;
  double floor = bench::Summarise(true_exit).median;
  double empty = bench::Summarise(cxx_exit).median;
  std::printf("  first byte / /bin/true, median: %.2fx  (goal within %.1fx: %s)\n",
              first_byte / floor, kFloorGoal, first_byte <= kFloorGoal * floor ? "met" : "not met");
  std::printf("  first byte / empty C++ program, median: %.2fx  (goal below it: %s)\n",
              first_byte / empty, first_byte < empty ? "met" : "not met");
  double command = bench::Summarise(command_first_byte).median;
  std::printf("  door command first byte / /bin/true, median: %.2fx  (goal within %.1fx: %s)\n",
              command / floor, kDoorCommandGoal,
              command <= kDoorCommandGoal * floor ? "met" : "not met");
  double later_command = bench::Summarise(later_first_byte).median;
  std::printf("  the same on a node after a call, median: %.2fx  (goal within %.1fx: %s)\n",
              later_command / floor, kDoorCommandGoal,
              later_command <= kDoorCommandGoal * floor ? "met" : "not met");
  long door_rss = 0;
  long true_rss = 0;
  long cxx_rss = 0;
  for (int i = 0; i < kMemoryRuns; ++i) {
    door_rss = std::max(door_rss, PeakResidentKib(bench::GateBinary()));
    true_rss = std::max(true_rss, PeakResidentKib(kTrue));
    cxx_rss = std::max(cxx_rss, PeakResidentKib(empty_cxx));
  }
  std::printf("  peak resident memory (ru_maxrss, largest of %d runs):\n"
              "    door pass-by %ld KiB, /bin/true %ld KiB, empty C++ program %ld KiB\n",
              kMemoryRuns, door_rss, true_rss, cxx_rss);
  return 0;
}
