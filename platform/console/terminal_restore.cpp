#include "platform/console/terminal_restore.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>

namespace platform {
namespace {

// A fixed table of plain data, so a signal handler can walk it without locks.
struct Saved {
  std::atomic<int> fd{-1};
  termios settings{};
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
      slot.settings = saved;
      return;
    }
  }
  for (auto& slot : saved_terminals) {
    if (slot.fd.load() == -1) {
      slot.settings = saved;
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
    if (fd >= 0) tcsetattr(fd, TCSANOW, &slot.settings);
  }
}

}  // namespace platform
