#pragma once

// What the tests of the line over real descriptors share: the far end of each
// kind of line (a pseudo-terminal's master, a socket's peer) as the caller or
// the host's bridge holds it, with dosdevices/com2 leading to the door's
// side, and reading what the door's line takes in.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/line/inherited_socket.h"
#include "platform/line/line_settings.h"
#include "platform/line/serial_line.h"

namespace line_test {

// A hang in the code under test ends the run instead of stalling it.
inline constexpr unsigned kGuardSeconds = 30;
inline constexpr int kWaitMs = 5000;
inline constexpr int kQuietMs = 100;

// Every byte value once, 0 to 255.
inline std::string AllByteValues() {
  std::string bytes;
  for (int c = 0; c < 256; ++c) bytes += static_cast<char>(c);
  return bytes;
}

inline double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// What the door reads from the line, up to `count` bytes within the wait.
inline std::string ReceiveOnLine(platform::SerialLine& line, std::size_t count) {
  std::string got;
  auto start = std::chrono::steady_clock::now();
  while (got.size() < count && SecondsSince(start) * 1000 < kWaitMs) {
    if (line.ByteWaiting()) {
      got += static_cast<char>(line.ReadByte());
      continue;
    }
    pollfd entry{line.Descriptor(), POLLIN, 0};
    if (entry.fd < 0 || poll(&entry, 1, kWaitMs) <= 0) break;
  }
  return got;
}

// A TCP connection over loopback, both ends close-on-exec: the end the host
// accepted (first) and the caller's end; -1 for the first when it failed.
inline std::pair<int, int> LoopbackConnection() {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  auto* raw = reinterpret_cast<sockaddr*>(&address);
  int caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int host = -1;
  if (listener >= 0 && caller >= 0 && bind(listener, raw, size) == 0 && listen(listener, 1) == 0 &&
      getsockname(listener, raw, &size) == 0 && connect(caller, raw, size) == 0) {
    host = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  }
  if (listener >= 0) close(listener);
  return {host, caller};
}

// Points dosdevices/com2 of `node` at `target`, replacing what was there.
inline void LinkCom2(const std::filesystem::path& node, const std::string& target) {
  auto link = node / "dosdevices" / "com2";
  std::filesystem::create_directories(link.parent_path());
  std::filesystem::remove(link);
  std::filesystem::create_symlink(target, link);
}

// The kinds of line every test of the line's shared behaviour runs over.
enum class Kind { kPseudoTerminal, kSocketPair, kTcp };

inline const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kPseudoTerminal: return "PseudoTerminal";
    case Kind::kSocketPair: return "SocketPair";
    case Kind::kTcp: return "Tcp";
  }
  return "?";
}

// The caller's end of one line. It reads and writes without blocking and
// waits with polls that have a deadline.
class FarEnd {
 public:
  virtual ~FarEnd() {
    if (fd_ >= 0) close(fd_);
  }
  FarEnd(const FarEnd&) = delete;
  FarEnd& operator=(const FarEnd&) = delete;

  virtual platform::LineKind Kind() const = 0;
  // What the caller sends for the door to read `data`: a telnet connection
  // doubles 255.
  virtual std::string Framed(std::string_view data) const { return std::string(data); }
  bool Open() const { return fd_ >= 0; }

  void Write(std::string_view bytes) {
    ASSERT_EQ(Send(bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // What reaches the caller, up to `count` bytes within the wait or until
  // the end of the stream.
  std::string Read(std::size_t count) {
    std::string got;
    auto start = std::chrono::steady_clock::now();
    while (got.size() < count && SecondsSince(start) * 1000 < kWaitMs) {
      pollfd entry{fd_, POLLIN, 0};
      if (poll(&entry, 1, kWaitMs) <= 0) break;
      char chunk[4096];
      ssize_t n = Receive(chunk, std::min(sizeof chunk, count - got.size()));
      if (n <= 0) break;
      got.append(chunk, static_cast<std::size_t>(n));
    }
    return got;
  }
  // Takes what has reached the caller now: the byte count, 0 at the end of
  // the stream, -1 when nothing is there.
  ssize_t TakeWhatCame() {
    char chunk[65536];
    return Receive(chunk, sizeof chunk);
  }
  // True when no byte reaches the caller for a short while (a closed pty
  // slave makes the master readable, but only for an error).
  bool Quiet() {
    pollfd entry{fd_, POLLIN, 0};
    if (poll(&entry, 1, kQuietMs) == 0) return true;
    char byte;
    return Receive(&byte, 1) <= 0;
  }

  // Returns once what the caller sent waits for `line` to read; a
  // terminal's kernel takes XON and XOFF in itself, so there nothing waits.
  virtual void Delivered(platform::SerialLine& line) = 0;
  // The caller goes; returns once the door's side can tell.
  virtual void HangUp() = 0;
  // True once the door hung the caller up, as the kind does it.
  virtual bool SeesHangUp() = 0;
  // After the line was closed: the door's side is as it was found (but hung
  // up if `hung_up`), as far as the caller's end can see it.
  virtual void ExpectGivenBack(bool hung_up) = 0;

 protected:
  FarEnd() = default;
  virtual ssize_t Send(const char* bytes, std::size_t size) = 0;
  virtual ssize_t Receive(char* bytes, std::size_t size) = 0;

  int fd_ = -1;
};

// The master of a fresh pseudo-terminal, as a host's bridge holds it.
class PtyEnd : public FarEnd {
 public:
  explicit PtyEnd(const std::filesystem::path& node) {
    fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(fd_, 0);
    EXPECT_EQ(grantpt(fd_), 0);
    EXPECT_EQ(unlockpt(fd_), 0);
    slave_ = ptsname(fd_);
    LinkCom2(node, slave_);
    before_ = Settings();
  }
  platform::LineKind Kind() const override { return platform::LineKind::kPseudoTerminal; }
  const std::string& SlavePath() const { return slave_; }
  int Master() const { return fd_; }
  // The slave's settings as the bridge sees them.
  termios Settings() const {
    termios t{};
    EXPECT_EQ(tcgetattr(fd_, &t), 0);
    return t;
  }
  void Delivered(platform::SerialLine&) override {}
  void HangUp() override {
    close(fd_);
    fd_ = -1;
  }
  bool SeesHangUp() override {
    termios now = Settings();
    return cfgetospeed(&now) == B0;
  }
  // True once the slave's line discipline has taken in what the caller sent,
  // within the wait. The kernel takes the bytes in a moment after the write,
  // echoing them or not as the settings are then; a poll on the slave first
  // lets that work finish.
  bool TakenIn() const {
    int slave = open(slave_.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave < 0) return false;
    pollfd entry{slave, POLLIN, 0};
    bool taken = poll(&entry, 1, kWaitMs) == 1;
    close(slave);
    return taken;
  }
  void ExpectGivenBack(bool hung_up) override {
    if (!Open()) return;
    termios after = Settings();
    // The speeds live in c_cflag too; a hang-up keeps output speed B0.
    const tcflag_t speeds = hung_up ? CBAUD | CIBAUD : 0;
    EXPECT_EQ(after.c_iflag, before_.c_iflag);
    EXPECT_EQ(after.c_oflag, before_.c_oflag);
    EXPECT_EQ(after.c_cflag & ~speeds, before_.c_cflag & ~speeds);
    EXPECT_EQ(after.c_lflag, before_.c_lflag);
    EXPECT_EQ(cfgetospeed(&after), hung_up ? B0 : cfgetospeed(&before_));
    if (!hung_up) {
      EXPECT_EQ(cfgetispeed(&after), cfgetispeed(&before_));
    }
    for (int i = 0; i < NCCS; ++i) EXPECT_EQ(after.c_cc[i], before_.c_cc[i]) << "c_cc " << i;
  }

 private:
  ssize_t Send(const char* bytes, std::size_t size) override { return write(fd_, bytes, size); }
  ssize_t Receive(char* bytes, std::size_t size) override { return read(fd_, bytes, size); }

  std::string slave_;
  termios before_{};
};

// A connected socket the host hands the door as an open descriptor (its own
// end, which it keeps) and the caller's end: a socket pair, or TCP over
// loopback.
class SocketEnd : public FarEnd {
 public:
  SocketEnd(const std::filesystem::path& node, bool tcp) {
    if (tcp) {
      auto [host, caller] = LoopbackConnection();
      line_fd_ = host;
      fd_ = caller;
    } else {
      int pair[2] = {-1, -1};
      EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
      line_fd_ = pair[0];
      fd_ = pair[1];
    }
    EXPECT_GE(line_fd_, 0);
    // Small kernel buffers, as a pty has, so that a screen the caller does
    // not take fills the line's own queue; the receiving side's is large
    // enough for TCP to keep its pace.
    int send_buffer = kSmallSendBuffer;
    int receive_buffer = kSmallReceiveBuffer;
    setsockopt(line_fd_, SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof send_buffer);
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    LinkCom2(node, "/proc/self/fd/" + std::to_string(line_fd_));
    status_before_ = fcntl(line_fd_, F_GETFL);
    flags_before_ = fcntl(line_fd_, F_GETFD);
  }
  ~SocketEnd() override {
    if (line_fd_ >= 0) close(line_fd_);
  }
  platform::LineKind Kind() const override { return platform::LineKind::kSocket; }
  std::string Framed(std::string_view data) const override { return platform::TelnetEscape(data); }
  // The host's end, which the door's line uses.
  int LineSide() const { return line_fd_; }
  void Delivered(platform::SerialLine&) override {
    pollfd entry{line_fd_, POLLIN, 0};
    ASSERT_EQ(poll(&entry, 1, kWaitMs), 1);
  }
  void HangUp() override {
    close(fd_);
    fd_ = -1;
    pollfd entry{line_fd_, POLLRDHUP, 0};
    ASSERT_EQ(poll(&entry, 1, kWaitMs), 1);
  }
  bool SeesHangUp() override {
    char byte;
    pollfd entry{fd_, POLLIN, 0};
    return poll(&entry, 1, kWaitMs) == 1 && recv(fd_, &byte, 1, MSG_DONTWAIT) == 0;
  }
  // A socket the door hung up is closed; any other is the host's again, open
  // and with its flags as given.
  void ExpectGivenBack(bool hung_up) override {
    errno = 0;
    if (hung_up) {
      EXPECT_EQ(fcntl(line_fd_, F_GETFD), -1);
      EXPECT_EQ(errno, EBADF);
      line_fd_ = -1;
      return;
    }
    EXPECT_EQ(fcntl(line_fd_, F_GETFL), status_before_);
    EXPECT_EQ(fcntl(line_fd_, F_GETFD), flags_before_);
  }

 private:
  ssize_t Send(const char* bytes, std::size_t size) override {
    return send(fd_, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
  }
  ssize_t Receive(char* bytes, std::size_t size) override {
    return recv(fd_, bytes, size, MSG_DONTWAIT);
  }

  static constexpr int kSmallSendBuffer = 4096;
  static constexpr int kSmallReceiveBuffer = 32 * 1024;

  int line_fd_ = -1;
  int status_before_ = 0;
  int flags_before_ = 0;
};

// A fresh far end of `kind` with dosdevices/com2 of `node` leading to it.
inline std::unique_ptr<FarEnd> MakeFarEnd(Kind kind, const std::filesystem::path& node) {
  if (kind == Kind::kPseudoTerminal) return std::make_unique<PtyEnd>(node);
  return std::make_unique<SocketEnd>(node, kind == Kind::kTcp);
}

}  // namespace line_test
