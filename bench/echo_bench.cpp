// Echo latency: a key written to the caller's end of the line until its echo
// comes back, at the door's account prompt, beside the same round trip
// through `cat` on a raw pseudo-terminal (the floor: two wake-ups and two
// trips through the terminal layer, and nothing else).
//
//   bench_echo [--keys N]

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bench_support.h"

namespace {

constexpr int kDefaultKeys = 1000;
constexpr int kWarmUpKeys = 20;
constexpr double kGoalFactor = 2.0;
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

}  // namespace

// Prints both samples and their ratio; exit code 1 when a round trip failed.
int main(int argc, char** argv) {
  int keys = kDefaultKeys;
  if (argc == 3 && std::strcmp(argv[1], "--keys") == 0) keys = std::atoi(argv[2]);
  std::printf("Echo: %d round trips, a key and a backspace alternately\n", keys);
  bench::Summary door;
  bench::Summary floor;
  if (!DoorEcho(keys, door) || !CatEcho(keys, floor)) return 1;
  double median_ratio = door.median / floor.median;
  double p99_ratio = door.p99 / floor.p99;
  std::printf("  door / floor: median %.2fx, p99 %.2fx  (goal within %.0fx: %s)\n", median_ratio,
              p99_ratio, kGoalFactor,
              median_ratio <= kGoalFactor && p99_ratio <= kGoalFactor ? "met" : "MISSED");
  return 0;
}
