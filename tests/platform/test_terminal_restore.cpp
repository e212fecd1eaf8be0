// What every way out puts back on a terminal the door drew on.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/console/terminal_restore.h"

namespace {

std::string Drain(int fd) {
  std::string got;
  char buffer[128];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<std::size_t>(n));
  return got;
}

// A crash after drawing leaves colours and wrapping changed unless the reset
// bytes go out; they go out once, and not at all once the display finished.
TEST(RestoreTerminals, WritesTheRememberedResetBytesOnce) {
  int pipe_fds[2];
  ASSERT_EQ(pipe2(pipe_fds, O_NONBLOCK), 0);
  platform::RememberResetOutput(pipe_fds[1], "\x1b[0m\x1b[?7h");
  platform::RestoreTerminals();
  platform::RestoreTerminals();
  EXPECT_EQ(Drain(pipe_fds[0]), "\x1b[0m\x1b[?7h");

  platform::RememberResetOutput(pipe_fds[1], "\x1b[0m");
  platform::RememberResetOutput(-1, {});
  platform::RestoreTerminals();
  EXPECT_EQ(Drain(pipe_fds[0]), "");
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}

}  // namespace
