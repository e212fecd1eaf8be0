#pragma once

// The real door started the way Linux BBS hosts start it: in a node directory,
// with the caller's connection handed down as an open descriptor or as the
// door's own standard input and output, the test playing both the host (which
// keeps its copy of the connection) and the caller at the far end.
//
// Every wait polls real descriptors with a deadline; nothing sleeps.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "e2e/exit_checks.h"
#include "e2e/harness.h"

namespace e2e {

// The descriptor number under which the host hands the caller's socket down.
inline constexpr int kLineHandle = 5;

// A descriptor closed when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Close(); }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Ends a test whose own setup failed, naming the system call.
[[noreturn]] inline void HostSystemError(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// A TCP connection over loopback: the end a host accepted and the caller's end.
// Both are close-on-exec, so a door gets only what is handed to it on purpose.
struct LoopbackConnection {
  Fd host;
  Fd caller;
};

// Listens on 127.0.0.1 port 0, connects and accepts.
inline LoopbackConnection ConnectOverLoopback() {
  Fd listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (listener.get() < 0) HostSystemError("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  auto* raw = reinterpret_cast<sockaddr*>(&address);
  if (bind(listener.get(), raw, size) != 0 || listen(listener.get(), 1) != 0 ||
      getsockname(listener.get(), raw, &size) != 0) {
    HostSystemError("listen on loopback");
  }
  LoopbackConnection connection;
  connection.caller = Fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (connection.caller.get() < 0 || connect(connection.caller.get(), raw, size) != 0) {
    HostSystemError("connect");
  }
  connection.host = Fd(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
  if (connection.host.get() < 0) HostSystemError("accept");
  return connection;
}

// Exactly `count` bytes from `fd`, or fewer when the deadline passes or the
// stream ends first.
inline std::string ReadFor(int fd, std::size_t count, Millis timeout = kDefaultTimeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string got;
  while (got.size() < count) {
    auto left = std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd entry{fd, POLLIN, 0};
    if (poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[512];
    ssize_t n = recv(fd, buffer, std::min(sizeof buffer, count - got.size()), MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
    if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

// The shell command of a host's door entry: the adapter, then the gate in its
// place.
inline std::string AdapterThenGate() {
  return std::string("'") + ADAPTER_BINARY + "' && exec '" + GATE_BINARY + "'";
}

// How the host starts the door.
struct Launch {
  // The program and its arguments; the gate itself by default.
  std::vector<std::string> argv{GATE_BINARY};
  // Handed down as descriptor kLineHandle when >= 0.
  int line_socket = -1;
  // Standard input, output and error.
  std::string stdio = "/dev/null";
  // Make `stdio` the door's controlling terminal, as a host running doors on
  // a pty does.
  bool stdio_is_terminal = false;
};

// One door started by the host in `node`, and the caller at the far end of
// `caller_fd` (the caller's socket or a pty master; -1 for a local call),
// whose output is rendered on a terminal emulator.
class HostedDoor {
 public:
  HostedDoor(const NodeDir& node, const Launch& launch, int caller_fd)
      : caller_fd_(caller_fd), at_end_(caller_fd < 0) {
    if (caller_fd_ >= 0) fcntl(caller_fd_, F_SETFL, fcntl(caller_fd_, F_GETFL) | O_NONBLOCK);
    Start(node, launch);
  }
  ~HostedDoor() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (pidfd_ >= 0) close(pidfd_);
  }
  HostedDoor(const HostedDoor&) = delete;
  HostedDoor& operator=(const HostedDoor&) = delete;

  const VtScreen& Screen() const { return screen_; }
  const std::string& Received() const { return received_; }
  // True once the caller's side read the end of the stream.
  bool CallerAtEnd() const { return at_end_; }
  // The caller is about to close its end: nothing more is read from it.
  void StopReading() { at_end_ = true; }

  // Sends `keys` from the caller; false when the line no longer takes them.
  // A socket whose far end is gone must not end the test with SIGPIPE.
  bool Send(std::string_view keys) { return WriteAll(caller_fd_, keys); }

  // Waits until `done` holds, reading the caller's side meanwhile; false at
  // the deadline. Reading goes on after the door ended, since the host may
  // still write to the caller.
  bool WaitUntil(const std::function<bool()>& done, Millis timeout = kDefaultTimeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (done()) return true;
      // Nothing more can arrive once the door ended and the caller's side is
      // at its end; waiting on would only spin.
      if (status_ && at_end_) return false;
      auto left =
          std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      Pump(left);
    }
  }
  // Waits until the caller's screen shows `text`.
  bool WaitForText(std::string_view text, Millis timeout = kDefaultTimeout) {
    return WaitUntil([&] { return screen_.Contains(text); }, timeout);
  }
  // Waits for the door to end, then reads what the caller has been sent.
  std::optional<ExitStatus> WaitExit(Millis timeout = kDefaultTimeout) {
    WaitUntil([&] { return status_.has_value(); }, timeout);
    if (status_) Pump(Millis(0));
    return status_;
  }

 private:
  // Everything the child needs is prepared before fork, so that it makes only
  // system calls until exec.
  void Start(const NodeDir& node, const Launch& launch) {
    const std::string dir = node.Path().string();
    std::vector<char*> argv;
    for (const std::string& arg : launch.argv) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ < 0) HostSystemError("fork");
    if (pid_ == 0) {
      setsid();
      if (chdir(dir.c_str()) != 0) _exit(127);
      int fd = open(launch.stdio.c_str(), O_RDWR | (launch.stdio_is_terminal ? 0 : O_NOCTTY));
      if (fd < 0) _exit(127);
      if (launch.stdio_is_terminal) ioctl(fd, TIOCSCTTY, 0);
      dup2(fd, STDIN_FILENO);
      dup2(fd, STDOUT_FILENO);
      dup2(fd, STDERR_FILENO);
      if (fd > STDERR_FILENO) close(fd);
      // The door gets only what a host hands down, not what the test runner
      // left open: a test of a low open-file limit counts on it.
      close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC);
      if (launch.line_socket == kLineHandle) {
        fcntl(kLineHandle, F_SETFD, 0);  // dup2 onto itself would keep close-on-exec
      } else if (launch.line_socket >= 0) {
        dup2(launch.line_socket, kLineHandle);  // the copy is not close-on-exec
      }
      execv(argv[0], argv.data());
      _exit(127);
    }
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd_ < 0) HostSystemError("pidfd_open");
  }

  // Reads what the caller was sent, or waits up to `timeout` for more of it
  // or for the door to end.
  void Pump(Millis timeout) {
    std::vector<pollfd> fds;
    if (!at_end_) fds.push_back({caller_fd_, POLLIN, 0});
    if (!status_) fds.push_back({pidfd_, POLLIN, 0});
    if (fds.empty()) return;
    if (poll(fds.data(), fds.size(), static_cast<int>(timeout.count())) < 0 && errno != EINTR) {
      HostSystemError("poll");
    }
    for (const pollfd& entry : fds) {
      if (entry.revents == 0) continue;
      if (entry.fd == caller_fd_) Drain();
      if (entry.fd == pidfd_) Reap();
    }
  }

  // Reads all the caller has been sent so far; the end of the stream or an
  // error is the connection gone.
  void Drain() {
    char buffer[4096];
    for (;;) {
      ssize_t n = read(caller_fd_, buffer, sizeof buffer);
      if (n > 0) {
        received_.append(buffer, static_cast<std::size_t>(n));
        screen_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n == 0 || (n < 0 && errno != EAGAIN)) at_end_ = true;
      return;
    }
  }

  // Takes the door's exit status once it has ended.
  void Reap() {
    int raw = 0;
    if (waitpid(pid_, &raw, WNOHANG) != pid_) return;
    ExitStatus status;
    status.exited = WIFEXITED(raw);
    status.code = status.exited ? WEXITSTATUS(raw) : -1;
    status.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
    status_ = status;
  }

  int caller_fd_;
  VtScreen screen_{false};
  std::string received_;
  bool at_end_;
  pid_t pid_ = -1;
  int pidfd_ = -1;
  std::optional<ExitStatus> status_;
};

// After a door that did not hang up has ended: the host got its socket back as
// it gave it (blocking), what the host writes reaches the caller after all the
// door sent with no end of stream before it, and the caller's answer reaches
// the host.
inline void ExpectConnectionHandedBack(HostedDoor& door, const LoopbackConnection& connection) {
  EXPECT_EQ(fcntl(connection.host.get(), F_GETFL) & O_NONBLOCK, 0);
  const std::string from_host = "\r\nback at the board\r\n";
  ASSERT_EQ(send(connection.host.get(), from_host.data(), from_host.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(from_host.size()))
      << std::strerror(errno);
  EXPECT_TRUE(door.WaitUntil(
      [&] { return door.CallerAtEnd() || door.Received().ends_with(from_host); }));
  EXPECT_FALSE(door.CallerAtEnd()) << "the caller read the end of the stream";
  EXPECT_TRUE(door.Received().ends_with(from_host));

  const std::string from_caller = "still here";
  ASSERT_TRUE(door.Send(from_caller));
  EXPECT_EQ(ReadFor(connection.host.get(), from_caller.size()), from_caller);
}

// After a rejection: the caller reads the end of the stream although the host
// still holds its copy, and the host can no longer write to the caller.
inline void ExpectConnectionShutDown(HostedDoor& door, const LoopbackConnection& connection) {
  EXPECT_TRUE(door.WaitUntil([&] { return door.CallerAtEnd(); }))
      << "the caller's side is still open";
  errno = 0;
  EXPECT_EQ(send(connection.host.get(), "x", 1, MSG_NOSIGNAL), -1);
  EXPECT_EQ(errno, EPIPE);
}

}  // namespace e2e
