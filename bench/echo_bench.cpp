// Echo latency: a key written to the caller's end of the line until its echo
// comes back, at the door's account prompt, beside the same round trip
// through `cat` on a raw pseudo-terminal (the floor: two wake-ups and two
// trips through the terminal layer, and nothing else).
//
//   bench_echo [--keys N] [--strace]
//
// With --strace, one more door is run under `strace -c` (attached once the
// prompt is shown, so start-up is not counted) for the same keys, and its
// system calls per echoed key are printed.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench_support.h"

namespace {

constexpr int kDefaultKeys = 1000;
constexpr int kWarmUpKeys = 20;
constexpr double kGoalFactor = 2.0;
constexpr double kTightGoalFactor = 1.3;
constexpr double kMicrosPerSecond = 1e6;
constexpr bench::Millis kEchoTimeout{5000};

constexpr char kKey = 'a';
constexpr char kBackspace = '\b';
// The door's echo of a backspace: back, blank, back.
constexpr std::string_view kDoorErase = "\b \b";

// What comes back for each key.
struct Echoes {
  std::string_view key;
  std::string_view backspace;
};

// Seconds from writing `key` to the master until `expected` came back; a
// negative value when something else or nothing came.
double RoundTrip(int master, char key, std::string_view expected) {
  std::string got;
  auto start = bench::SteadyClock::now();
  ssize_t n;
  do {
    n = write(master, &key, 1);
  } while (n < 0 && errno == EINTR);
  if (n != 1) return -1;
  if (!bench::ReadCount(master, got, expected.size(), kEchoTimeout)) return -1;
  auto end = bench::SteadyClock::now();
  return got == expected ? bench::Seconds(start, end) : -1;
}

// Round trips of a key and a backspace alternately, so the account field
// (at most 15 characters) never fills and never runs empty.
bool Measure(int master, const Echoes& echoes, int keys, std::vector<double>& sample) {
  for (int i = 0; i < kWarmUpKeys + keys; ++i) {
    bool is_key = i % 2 == 0;
    double seconds = RoundTrip(master, is_key ? kKey : kBackspace,
                               is_key ? echoes.key : echoes.backspace);
    if (seconds < 0) return false;
    if (i >= kWarmUpKeys) sample.push_back(seconds * kMicrosPerSecond);
  }
  return true;
}

// One line of figures in microseconds.
void PrintSummary(const char* what, const bench::Summary& summary) {
  std::printf("  %-30s median %7.1f us   p99 %7.1f us   (min %.1f, max %.1f)\n", what,
              summary.median, summary.p99, summary.min, summary.max);
}

// Round trips at the door's account prompt.
bool DoorEcho(int keys, bench::Summary& summary) {
  bench::Door door("20");
  if (!door.WaitForPrompt()) {
    std::printf("  the door did not show the account prompt\n");
    return false;
  }
  std::vector<double> sample;
  if (!Measure(door.Master(), Echoes{"a", kDoorErase}, keys, sample)) {
    std::printf("  the door's echo did not come back as expected\n");
    return false;
  }
  summary = bench::Summarise(sample);
  PrintSummary("door, account prompt", summary);
  return true;
}

// Round trips through cat on a raw pseudo-terminal.
bool CatEcho(int keys, bench::Summary& summary) {
  e2e::Pty line;
  termios raw = line.Settings();
  cfmakeraw(&raw);
  tcsetattr(line.Master(), TCSANOW, &raw);
  pid_t pid = bench::Spawn("/bin/cat", "/", {}, line.SlavePath().c_str());
  std::vector<double> sample;
  bool ok = Measure(line.Master(), Echoes{"a", "\b"}, keys, sample);
  bench::KillAndReap(pid);
  if (!ok) {
    std::printf("  cat's echo did not come back as expected\n");
    return false;
  }
  summary = bench::Summarise(sample);
  PrintSummary("cat on a raw pty (floor)", summary);
  return true;
}

// True once a tracer is attached to `pid`.
bool Traced(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("TracerPid:", 0) == 0) return std::atoi(line.c_str() + 10) != 0;
  }
  return false;
}

// The door's system calls over `keys` echoed keys, counted by `strace -c`
// attached at the account prompt; the table strace printed and the calls per
// key. False when strace could not be run.
bool TracedEcho(int keys) {
  bench::Door door("20");
  if (!door.WaitForPrompt()) return false;
  char table[] = "/tmp/bench_echo_strace_XXXXXX";
  int fd = mkstemp(table);
  if (fd < 0) return false;
  close(fd);
  std::string pid = std::to_string(door.Pid());
  std::vector<std::string> words{"strace", "-qq", "-c", "-o", table, "-p", pid};
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t tracer = -1;
  if (posix_spawnp(&tracer, "strace", nullptr, nullptr, argv.data(), environ) != 0) return false;
  auto deadline = bench::SteadyClock::now() + kEchoTimeout;
  while (!Traced(door.Pid()) && bench::SteadyClock::now() < deadline) usleep(1000);
  std::vector<double> sample;
  bool ok = Traced(door.Pid()) && Measure(door.Master(), Echoes{"a", kDoorErase}, keys, sample);
  // strace writes its table when interrupted.
  kill(tracer, SIGINT);
  waitpid(tracer, nullptr, 0);
  std::ifstream in(table);
  std::stringstream text;
  text << in.rdbuf();
  unlink(table);
  if (!ok) return false;
  std::printf("  strace -c of the door over %d echoed keys (the warm-up included):\n",
              kWarmUpKeys + keys);
  std::istringstream lines(text.str());
  std::string line;
  long total = 0;
  while (std::getline(lines, line)) {
    std::printf("    %s\n", line.c_str());
    if (line.find(" total") != std::string::npos) {
      std::istringstream fields(line);
      double percent = 0;
      double seconds = 0;
      long usecs = 0;
      fields >> percent >> seconds >> usecs >> total;
    }
  }
  double per_key = static_cast<double>(total) / (kWarmUpKeys + keys);
  std::printf("  system calls per echoed key: %.2f  (goal <= 4: %s)\n", per_key,
              per_key <= 4.0 ? "met" : "MISSED");
  return true;
}

}  // namespace

// Prints both samples and their ratio; exit code 1 when a round trip failed.
int main(int argc, char** argv) {
  int keys = kDefaultKeys;
  bool traced = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--keys") == 0 && i + 1 < argc) keys = std::atoi(argv[++i]);
    if (std::strcmp(argv[i], "--strace") == 0) traced = true;
  }
  std::printf("Echo: %d round trips, a key and a backspace alternately\n", keys);
  bench::Summary door;
  bench::Summary floor;
  if (!DoorEcho(keys, door) || !CatEcho(keys, floor)) return 1;
  double median_ratio = door.median / floor.median;
  double p99_ratio = door.p99 / floor.p99;
  std::printf("  door / floor: median %.2fx, p99 %.2fx  (goal within %.0fx: %s)\n", median_ratio,
              p99_ratio, kGoalFactor,
              median_ratio <= kGoalFactor && p99_ratio <= kGoalFactor ? "met" : "MISSED");
  std::printf("  door / floor, median: %.2fx  (goal within %.1fx: %s)\n", median_ratio,
              kTightGoalFactor, median_ratio <= kTightGoalFactor ? "met" : "MISSED");
  if (traced && !TracedEcho(keys)) {
    std::printf("  the door could not be counted under strace\n");
    return 1;
  }
  return 0;
}
