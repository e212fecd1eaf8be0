// The fixed table the crash path walks to hang the caller up.

#include "platform/line/crash_hangup.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <climits>
#include <cstring>

namespace platform {
namespace {

struct Entry {
  // -1 while the slot is free or being written, so a handler never reads a
  // half-written entry.
  std::atomic<int> fd{-1};
  CrashHangUpWay way = CrashHangUpWay::kShutDown;
  termios settings{};
};
// The caller's line and a relaying host's socket, with room to spare.
constexpr int kMaxEntries = 4;
std::array<Entry, kMaxEntries> entries;

std::atomic<bool> armed{false};
// The mark's path, kept while `mark_ready` is true.
char mark_path[PATH_MAX];
std::atomic<bool> mark_ready{false};
constexpr mode_t kMarkMode = 0644;

void HangUp(const Entry& entry, int fd) {
  switch (entry.way) {
    case CrashHangUpWay::kDropDtr: {
      int dtr = TIOCM_DTR;
      ioctl(fd, TIOCMBIC, &dtr);
      break;
    }
    case CrashHangUpWay::kZeroSpeed: tcsetattr(fd, TCSANOW, &entry.settings); break;
    case CrashHangUpWay::kShutDown: shutdown(fd, SHUT_RDWR); break;
  }
}

}  // namespace

void RememberCrashHangUp(int fd, CrashHangUpWay way, const termios* settings) {
  if (fd < 0) return;
  ForgetCrashHangUp(fd);
  for (Entry& entry : entries) {
    int free_slot = -1;
    if (!entry.fd.compare_exchange_strong(free_slot, INT_MIN)) continue;
    entry.way = way;
    entry.settings = settings != nullptr ? *settings : termios{};
    entry.fd.store(fd);
    return;
  }
}

void ForgetCrashHangUp(int fd) {
  for (Entry& entry : entries) {
    int expected = fd;
    entry.fd.compare_exchange_strong(expected, -1);
  }
}

void RememberHangUpMark(const std::filesystem::path& path) {
  mark_ready.store(false);
  const std::string& text = path.native();
  if (text.empty() || text.size() >= sizeof mark_path) return;
  std::memcpy(mark_path, text.c_str(), text.size() + 1);
  mark_ready.store(true);
}

void ArmCrashHangUp(bool on) { armed.store(on); }

bool CrashHangUpArmed() { return armed.load(); }

void HangUpOnCrash() {
  if (!armed.load()) return;
  for (const Entry& entry : entries) {
    int fd = entry.fd.load();
    if (fd >= 0) HangUp(entry, fd);
  }
  if (mark_ready.load()) {
    int fd = open(mark_path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                  kMarkMode);
    if (fd >= 0) close(fd);
  }
}

}  // namespace platform
