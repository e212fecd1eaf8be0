// Writes per screen: a screen of coded text sent through PrintCoded over a
// real SerialLine on a pseudo-terminal, then the flush that every wait does
// before it blocks. The line's write calls are counted at the C library
// boundary: this program is linked with --wrap for write, send and poll, so
// every such call the layer makes passes through the counters below. The
// bench script also runs it under strace and counts the calls on the line's
// descriptor between the markers this program writes to standard error.
//
//   bench_write_count

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "coded_screen.h"
#include "e2e/harness.h"
#include "format1/door.h"
#include "format1/print_coded.h"
#include "platform/base/clock.h"
#include "platform/console/console.h"
#include "platform/console/keyboard.h"
#include "platform/files/files.h"
#include "platform/line/serial_line.h"
#include "platform/process/poll_waiter.h"
#include "platform/process/services.h"
#include "platform/process/signals.h"

namespace {

// The line's descriptor and what was done to it while counting.
int g_line_fd = -1;
std::atomic<bool> g_counting{false};
std::atomic<int> g_writes{0};
std::atomic<long> g_written{0};
std::atomic<int> g_polls{0};

// Counts a call on the line's descriptor while a scenario runs.
void Count(int fd, ssize_t result) {
  if (!g_counting || fd != g_line_fd) return;
  ++g_writes;
  if (result > 0) g_written += result;
}

}  // namespace

extern "C" {
ssize_t __real_write(int fd, const void* data, size_t size);
ssize_t __real_send(int fd, const void* data, size_t size, int flags);
int __real_poll(pollfd* fds, nfds_t count, int timeout);

// The layer's write: counted, then done.
ssize_t __wrap_write(int fd, const void* data, size_t size) {
  ssize_t result = __real_write(fd, data, size);
  Count(fd, result);
  return result;
}

// The layer's send (socket lines): counted, then done.
ssize_t __wrap_send(int fd, const void* data, size_t size, int flags) {
  ssize_t result = __real_send(fd, data, size, flags);
  Count(fd, result);
  return result;
}

// The layer's poll: the line's entries counted, then done.
int __wrap_poll(pollfd* fds, nfds_t count, int timeout) {
  if (g_counting) {
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].fd == g_line_fd) ++g_polls;
    }
  }
  return __real_poll(fds, count, timeout);
}
}

namespace {

constexpr std::int16_t kCallerPort = 2;
constexpr std::int32_t kBaud = 2400;
constexpr std::int16_t kDriveDirectly = 0;
constexpr std::int16_t kDropOnDeadLine = 1;
constexpr int kWriteGoal = 3;
constexpr int kMaxFlushes = 100;
constexpr double kFlushWait = 0.001;
constexpr int kReaderSliceMs = 20;
constexpr int kReaderSlicesToWait = 100;
constexpr std::size_t kReadChunk = 4096;
constexpr double kMicrosPerSecond = 1e6;

// Reads the caller's end of the line until told to stop, so the line always
// has room, as a caller's terminal would.
class FarEnd {
 public:
  explicit FarEnd(int master) : master_(master), thread_([this] { Run(); }) {}
  ~FarEnd() {
    stop_ = true;
    thread_.join();
  }
  // Waits until `count` bytes arrived in all; false after two seconds.
  bool WaitFor(long count) {
    for (int i = 0; i < kReaderSlicesToWait && received_ < count; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kReaderSliceMs));
    }
    return received_ >= count;
  }

 private:
  void Run() {
    char buffer[kReadChunk];
    while (!stop_) {
      pollfd entry{master_, POLLIN, 0};
      if (__real_poll(&entry, 1, kReaderSliceMs) <= 0) continue;
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n > 0) received_ += n;
    }
  }
  int master_;
  std::atomic<bool> stop_{false};
  std::atomic<long> received_{0};
  std::thread thread_;
};

// A door whose COM2 is a pseudo-terminal, with the real line and waits.
struct RealLineDoor {
  RealLineDoor() {
    node.LinkCom2(pty.SlavePath());
    door::InitDoor(door);
    door.Baud = kBaud;
    door.Port = kCallerPort;
    line.OpenPort(door.Port, door.LineStatus, door.DataBits, door.Parity, door.Baud,
                  door.Handshake, kDriveDirectly);
    line.SetCarrierAction(kDropOnDeadLine);
    g_line_fd = line.Descriptor();
  }
  ~RealLineDoor() { line.ClosePort(); }

  e2e::NodeDir node;
  e2e::Pty pty;
  platform::SerialLine line{node.Path()};
  platform::NoKeyboard keys;
  platform::Console console{keys, nullptr};
  platform::SystemClock clock;
  platform::SignalWatch signals;
  platform::PollWaiter waiter{line, console, signals};
  platform::Files files{node.Path()};
  platform::Services services{line, console, clock, waiter, files};
  door::Door door{services};
};

// Sends `texts` through PrintCoded, then lets the next wait flush the line,
// and reports what reached it.
bool Scenario(RealLineDoor& world, FarEnd& far_end, const char* name,
              const std::vector<std::string>& texts, long& sent_before) {
  std::size_t coded = 0;
  for (const auto& text : texts) coded += text.size();
  std::string begin = std::string("== begin ") + name + " ==\n";
  std::string end = std::string("== end ") + name + " ==\n";

  __real_write(STDERR_FILENO, begin.data(), begin.size());
  g_writes = 0;
  g_written = 0;
  g_polls = 0;
  g_counting = true;
  auto start = std::chrono::steady_clock::now();
  for (const auto& text : texts) door::PrintCoded(world.door, text, 0);
  auto printed = std::chrono::steady_clock::now();
  for (int i = 0; i < kMaxFlushes && world.line.OutputPending(); ++i) world.waiter.Block(kFlushWait);
  g_counting = false;
  __real_write(STDERR_FILENO, end.data(), end.size());

  sent_before += g_written;
  bool arrived = far_end.WaitFor(sent_before);
  double micros = std::chrono::duration<double>(printed - start).count() * kMicrosPerSecond;
  std::printf("  %-32s %zu coded bytes -> %ld bytes on the line in %d write call%s"
              "  (goal <= %d: %s)\n",
              name, coded, g_written.load(), g_writes.load(), g_writes == 1 ? "" : "s",
              kWriteGoal, g_writes <= kWriteGoal && arrived ? "met" : "MISSED");
  std::printf("  %-32s PrintCoded took %.0f us; %d polls of the line (carrier checks and the "
              "wait)%s\n",
              "", micros, g_polls.load(), arrived ? "" : "; NOT all bytes reached the far end");
  return arrived;
}

}  // namespace

// Both scenarios on one line; exit code 1 when bytes went missing.
int main() {
  RealLineDoor world;
  FarEnd far_end(world.pty.Master());
  std::printf("Writes: a screen of coded text through PrintCoded over a real SerialLine on a "
              "pty\n");
  std::printf("  line descriptor %d\n", g_line_fd);
  std::fflush(stdout);
  long sent = 0;
  bool ok = Scenario(world, far_end, "whole screen, one call", {bench::CodedScreen()}, sent);
  std::vector<std::string> lines = bench::CodedScreenLines();
  std::string by_line = "line by line, " + std::to_string(lines.size()) + " calls";
  ok = Scenario(world, far_end, by_line.c_str(), lines, sent) && ok;
  return ok ? 0 : 1;
}
