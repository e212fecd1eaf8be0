// The fixed tables every way out walks: the terminals to put back (the
// operator's terminal and the caller's line) and the descriptors to hang up,
// read by the normal end and by the crash handlers alike.

#include "platform/base/crash_path.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <climits>
#include <cstring>

namespace platform {
namespace {

// A slot keeps two records and says which is whole: a new one is written into
// the other and only then made current, so a crash while a slot is rewritten
// puts back the old settings rather than half of each.
struct Saved {
  std::atomic<int> fd{-1};
  std::atomic<int> current{0};
  termios settings[2]{};
};
constexpr int kMaxTerminals = 8;
std::array<Saved, kMaxTerminals> saved_terminals;

constexpr std::size_t kMaxResetBytes = 63;
std::atomic<int> reset_fd{-1};
char reset_bytes[kMaxResetBytes];
std::size_t reset_size = 0;

struct HangUpEntry {
  // -1 while the slot is free or being written, so a handler never reads a
  // half-written entry.
  std::atomic<int> fd{-1};
  CrashHangUpWay way = CrashHangUpWay::kShutDown;
  termios settings{};
};
// The caller's line and a relaying host's socket, with room to spare.
constexpr int kMaxHangUps = 4;
std::array<HangUpEntry, kMaxHangUps> hang_ups;

std::atomic<bool> armed{false};
// The mark's path and mode, kept while `mark_ready` is true.
char mark_path[PATH_MAX];
mode_t mark_mode = 0;
std::atomic<bool> mark_ready{false};

void HangUp(const HangUpEntry& entry, int fd) {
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

// The hang-up entry of `fd` when the crash path has hung it up, else null.
const HangUpEntry* HungUp(int fd) {
  if (!armed.load()) return nullptr;
  for (const HangUpEntry& entry : hang_ups) {
    if (entry.fd.load() == fd) return &entry;
  }
  return nullptr;
}

// Writes the reset bytes as far as the terminal takes them now, and only on
// a descriptor that cannot block: a stopped session (XOFF, a frozen window)
// must not hold a dying door, and a blocking write may wait for room even
// after a poll found some.
void WriteResetBytes() {
  int fd = reset_fd.exchange(-1);
  if (fd < 0) return;
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_NONBLOCK) == 0) return;
  pollfd ready{fd, POLLOUT, 0};
  if (poll(&ready, 1, 0) != 1 || (ready.revents & POLLOUT) == 0) return;
  ssize_t ignored = write(fd, reset_bytes, reset_size);
  (void)ignored;
}

// Puts the terminals back; `after_hang_up` keeps what the hang-up did: a
// pseudo-terminal's hang-up settings already are its restored ones with
// speed B0, and a serial device's DTR is cleared again after its restore.
void Restore(bool after_hang_up) {
  WriteResetBytes();
  for (auto& slot : saved_terminals) {
    int fd = slot.fd.load();
    if (fd < 0) continue;
    const HangUpEntry* hung_up = after_hang_up ? HungUp(fd) : nullptr;
    if (hung_up != nullptr && hung_up->way == CrashHangUpWay::kZeroSpeed) continue;
    tcsetattr(fd, TCSANOW, &slot.settings[slot.current.load()]);
    if (hung_up != nullptr) HangUp(*hung_up, fd);
  }
}

}  // namespace

void RememberTerminal(int fd, const termios& saved) {
  for (auto& slot : saved_terminals) {
    if (slot.fd.load() == fd) {
      int next = 1 - slot.current.load();
      slot.settings[next] = saved;
      slot.current.store(next);
      return;
    }
  }
  // A free slot is not walked until its descriptor is stored.
  for (auto& slot : saved_terminals) {
    if (slot.fd.load() == -1) {
      slot.settings[slot.current.load()] = saved;
      slot.fd.store(fd);
      return;
    }
  }
}

void ForgetTerminal(int fd) {
  for (auto& slot : saved_terminals) {
    if (slot.fd.load() == fd) slot.fd.store(-1);
  }
}

void RememberResetOutput(int fd, std::string_view bytes) {
  reset_fd.store(-1);
  if (fd < 0) return;
  reset_size = bytes.size() < kMaxResetBytes ? bytes.size() : kMaxResetBytes;
  std::memcpy(reset_bytes, bytes.data(), reset_size);
  reset_fd.store(fd);
}

// The reset bytes go out once, before the settings: output processing may be
// changed by the restore, and the bytes need none.
void RestoreTerminals() { Restore(false); }

void RememberCrashHangUp(int fd, CrashHangUpWay way, const termios* settings) {
  if (fd < 0) return;
  ForgetCrashHangUp(fd);
  for (HangUpEntry& entry : hang_ups) {
    int free_slot = -1;
    if (!entry.fd.compare_exchange_strong(free_slot, INT_MIN)) continue;
    entry.way = way;
    entry.settings = settings != nullptr ? *settings : termios{};
    entry.fd.store(fd);
    return;
  }
}

void ForgetCrashHangUp(int fd) {
  for (HangUpEntry& entry : hang_ups) {
    int expected = fd;
    entry.fd.compare_exchange_strong(expected, -1);
  }
}

void RememberHangUpMark(const std::filesystem::path& path, mode_t mode) {
  mark_ready.store(false);
  const std::string& text = path.native();
  if (text.empty() || text.size() >= sizeof mark_path) return;
  std::memcpy(mark_path, text.c_str(), text.size() + 1);
  mark_mode = mode;
  mark_ready.store(true);
}

void ArmCrashHangUp(bool on) { armed.store(on); }

bool CrashHangUpArmed() { return armed.load(); }

void HangUpOnCrash() {
  if (!armed.load()) return;
  for (const HangUpEntry& entry : hang_ups) {
    int fd = entry.fd.load();
    if (fd >= 0) HangUp(entry, fd);
  }
  if (mark_ready.load()) {
    int fd = open(mark_path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                  mark_mode);
    if (fd >= 0) close(fd);
  }
}

void RunCrashPath() {
  HangUpOnCrash();
  Restore(true);
}

}  // namespace platform
