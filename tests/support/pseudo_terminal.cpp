// The pseudo-terminal of the operator's terminal tests (pseudo_terminal.h).

#include "support/pseudo_terminal.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include "platform/console/screen_model.h"

namespace test_support {
namespace {

constexpr std::size_t kReadChunk = 4096;
// After the first piece of output, how long the rest of a frame may take.
constexpr int kBetweenPiecesMs = 20;

}  // namespace

std::string ReadAvailable(int fd, int first_ms, int between_ms) {
  std::string got;
  pollfd ready{fd, POLLIN, 0};
  // `first_ms` applies until a byte has come; then each piece starts a new `between_ms`, so steady
  // output can hold the loop past both. A time-out, a poll error or a hang-up with nothing to read
  // ends it.
  while (poll(&ready, 1, got.empty() ? first_ms : between_ms) > 0 &&
         (ready.revents & POLLIN) != 0) {
    char buffer[kReadChunk];
    ssize_t n = read(fd, buffer, sizeof buffer);
    // End of input or a read error still returns what came before it.
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

PseudoTerminal::PseudoTerminal() {
  winsize size{};
  size.ws_row = platform::kScreenRows;
  size.ws_col = platform::kScreenCols;
  // ADD_FAILURE because gtest's ASSERT macros cannot be used in a constructor; the test runs on
  // after it.
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) ADD_FAILURE() << "openpty";
}

PseudoTerminal::~PseudoTerminal() {
  // A test that closes an end itself must set it to -1, or its number is closed twice.
  if (master >= 0) close(master);
  if (slave >= 0) close(slave);
}

void PseudoTerminal::Type(std::string_view keys) const {
  // A partial write fails the test too.
  ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

std::string PseudoTerminal::Shown(int ms) const {
  return ReadAvailable(master, ms, kBetweenPiecesMs);
}

termios PseudoTerminal::Settings() const {
  termios now{};
  tcgetattr(slave, &now);
  return now;
}

}  // namespace test_support
