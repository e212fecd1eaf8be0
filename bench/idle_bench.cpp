// Idle cost: CPU time of doors waiting at the account prompt, beside the same
// wait written as a busy-polling loop.
//
//   bench_idle [--seconds S] [--doors N]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"

namespace {

constexpr double kDefaultSeconds = 10.0;
constexpr int kDefaultDoors = 100;
constexpr double kOneDoorGoal = 0.005;     // of one core
constexpr double kManyDoorsGoal = 0.05;    // of one core, all doors together
constexpr int kWakeUpGoal = 2;             // in 10 s, one door
constexpr double kPercent = 100.0;
constexpr double kMillisPerSecond = 1000.0;

struct Options {
  double seconds = kDefaultSeconds;
  int doors = kDefaultDoors;
};

// Reads --seconds and --doors; anything else is ignored.
Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--seconds") == 0) options.seconds = std::atof(argv[i + 1]);
    if (std::strcmp(argv[i], "--doors") == 0) options.doors = std::atoi(argv[i + 1]);
  }
  return options;
}

// CPU seconds of a reading: the nanosecond figure when the kernel gives it.
double Best(const bench::CpuTime& cpu) {
  return cpu.sched_seconds >= 0 ? cpu.sched_seconds : cpu.tick_seconds;
}

// CPU used by a set of processes over a window of wall time.
struct Window {
  double wall = 0;
  double cpu = 0;        // best figure, summed
  double tick_cpu = 0;   // utime + stime, summed
  long wake_ups = 0;     // voluntary context switches, summed
  bool all_running = true;
};

// Lets the processes run untouched for `seconds` and reads their CPU time
// before and after, each on its own.
std::vector<Window> MeasureEach(const std::vector<pid_t>& pids, double seconds) {
  std::vector<bench::CpuTime> before;
  for (pid_t pid : pids) before.push_back(bench::ReadCpuTime(pid));
  auto start = bench::SteadyClock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  double wall = bench::Seconds(start, bench::SteadyClock::now());
  std::vector<Window> windows;
  for (std::size_t i = 0; i < pids.size(); ++i) {
    bench::CpuTime after = bench::ReadCpuTime(pids[i]);
    Window window;
    window.wall = wall;
    window.cpu = Best(after) - Best(before[i]);
    window.tick_cpu = after.tick_seconds - before[i].tick_seconds;
    window.wake_ups = after.voluntary_switches - before[i].voluntary_switches;
    window.all_running = bench::StillRunning(pids[i]);
    windows.push_back(window);
  }
  return windows;
}

// The processes together over one window: their figures summed.
Window Measure(const std::vector<pid_t>& pids, double seconds) {
  Window together;
  together.wall = seconds;
  for (const Window& each : MeasureEach(pids, seconds)) {
    together.wall = each.wall;
    together.cpu += each.cpu;
    together.tick_cpu += each.tick_cpu;
    together.wake_ups += each.wake_ups;
    together.all_running = together.all_running && each.all_running;
  }
  return together;
}

// One figure, its share of a core and the goal it is held to.
void PrintWindow(const char* what, const Window& window, double goal) {
  double share = window.cpu / window.wall;
  std::printf("  %-34s CPU %9.3f ms over %.2f s = %8.4f%% of one core", what,
              window.cpu * kMillisPerSecond, window.wall, share * kPercent);
  if (goal > 0) {
    std::printf("  (goal < %.1f%%: %s)", goal * kPercent, share < goal ? "met" : "MISSED");
  }
  std::printf("\n  %-34s utime+stime %.0f ms; %.1f wake-ups per second%s\n", "",
              window.tick_cpu * kMillisPerSecond, static_cast<double>(window.wake_ups) / window.wall,
              window.all_running ? "" : "  (a process ended during the window!)");
}

// One line of wake-ups in the window, beside the goal for a waiting door.
void PrintWakeUps(const char* what, const Window& window, bool held_to_goal) {
  std::printf("  %-34s %ld wake-ups in %.1f s", what, window.wake_ups, window.wall);
  if (held_to_goal) {
    std::printf("  (goal <= %d in 10 s: %s)", kWakeUpGoal,
                static_cast<double>(window.wake_ups) * 10.0 / window.wall <= kWakeUpGoal
                    ? "met"
                    : "MISSED");
  }
  std::printf("%s\n", window.all_running ? "" : "  (a process ended during the window!)");
}

// One door waiting at the account prompt on a pseudo-terminal and one on a
// socket, beside the floor, `cat` waiting on a pseudo-terminal, all in one
// window.
bool OneDoor(const Options& options) {
  bench::Door door("20");
  bench::Door socket_door("20", bench::Door::Line::kSocket);
  if (!door.WaitForPrompt() || !socket_door.WaitForPrompt()) {
    std::printf("  the door did not show the account prompt\n");
    return false;
  }
  e2e::Pty floor_line;
  pid_t floor = bench::Spawn("/bin/cat", "/", {}, floor_line.SlavePath().c_str());
  std::vector<Window> windows =
      MeasureEach({door.Pid(), socket_door.Pid(), floor}, options.seconds);
  long peak = bench::ReadPeakResidentKib(door.Pid());
  door.Kill();
  socket_door.Kill();
  bench::KillAndReap(floor);
  PrintWindow("door at the account prompt", windows[0], kOneDoorGoal);
  std::printf("  %-34s peak resident memory (VmHWM) %ld KiB\n", "", peak);
  PrintWindow("the same door on a socket", windows[1], kOneDoorGoal);
  std::printf("Wake-ups (voluntary context switches) in the same window\n");
  PrintWakeUps("door on a pseudo-terminal", windows[0], true);
  PrintWakeUps("door on a socket", windows[1], true);
  PrintWakeUps("cat waiting on a pty (floor)", windows[2], false);
  std::printf("  %-34s a serial device still wakes every 0.25 s to read its DCD\n"
              "  %-34s (4 a second; no serial device is measured here)\n", "", "");
  return true;
}

// The busy-polling loop in the same place: a node directory, COM2 on a
// pseudo-terminal, the prompt shown first.
bool BusyReference(const Options& options) {
  e2e::NodeDir node;
  e2e::Pty line;
  node.LinkCom2(line.SlavePath());
  pid_t pid = bench::Spawn(bench::SiblingBinary("bench_busy_poll"), node.Path());
  std::string received;
  bool shown = bench::ReadUntil(
      line.Master(), received,
      [](std::string_view got) { return got.find("Account Number: ") != got.npos; },
      bench::Millis(10000));
  if (!shown) {
    bench::KillAndReap(pid);
    std::printf("  the busy-polling reference did not start\n");
    return false;
  }
  Window window = Measure({pid}, options.seconds);
  bench::KillAndReap(pid);
  PrintWindow("busy-polling reference", window, 0);
  return true;
}

// Many doors, each with its own line and node directory, all at the prompt.
bool ManyDoors(const Options& options) {
  std::vector<std::unique_ptr<bench::Door>> doors;
  for (int i = 0; i < options.doors; ++i) doors.push_back(std::make_unique<bench::Door>("20"));
  std::vector<pid_t> pids;
  for (auto& door : doors) {
    if (!door->WaitForPrompt()) {
      std::printf("  door %zu did not show the account prompt\n", pids.size() + 1);
      return false;
    }
    pids.push_back(door->Pid());
  }
  Window window = Measure(pids, options.seconds);
  long peak = 0;
  for (pid_t pid : pids) peak = std::max(peak, bench::ReadPeakResidentKib(pid));
  doors.clear();
  std::string what = std::to_string(options.doors) + " doors, all together";
  PrintWindow(what.c_str(), window, kManyDoorsGoal);
  std::printf("  %-34s per door %.3f ms; largest peak resident memory (VmHWM) %ld KiB\n", "",
              window.cpu * kMillisPerSecond / options.doors, peak);
  return true;
}

}  // namespace

// Runs the three measurements; exit code 1 when one could not be made.
int main(int argc, char** argv) {
  Options options = ParseOptions(argc, argv);
  std::printf("Idle: waiting at the account prompt for %.0f s\n", options.seconds);
  bool ok = OneDoor(options);
  ok = BusyReference(options) && ok;
  ok = ManyDoors(options) && ok;
  return ok ? 0 : 1;
}
