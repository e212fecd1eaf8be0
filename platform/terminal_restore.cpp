#include "platform/terminal_restore.h"

#include <array>
#include <atomic>

namespace platform {
namespace {

// A fixed table of plain data, so a signal handler can walk it without locks.
struct Saved {
  std::atomic<int> fd{-1};
  termios settings{};
};
constexpr int kMaxTerminals = 8;
std::array<Saved, kMaxTerminals> saved_terminals;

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

void RestoreTerminals() {
  for (auto& slot : saved_terminals) {
    int fd = slot.fd.load();
    if (fd >= 0) tcsetattr(fd, TCSANOW, &slot.settings);
  }
}

}  // namespace platform
