// The table of terminals every way out puts back: the operator's terminal and
// the caller's line, walked by the normal end and by the crash handlers alike.

#include "platform/console/terminal_restore.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>

namespace platform {
namespace {

// A fixed table of plain data, so a signal handler can walk it without locks.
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
void RestoreTerminals() {
  int fd = reset_fd.exchange(-1);
  if (fd >= 0) {
    ssize_t ignored = write(fd, reset_bytes, reset_size);
    (void)ignored;
  }
  for (auto& slot : saved_terminals) {
    int fd = slot.fd.load();
    if (fd >= 0) tcsetattr(fd, TCSANOW, &slot.settings[slot.current.load()]);
  }
}

}  // namespace platform
