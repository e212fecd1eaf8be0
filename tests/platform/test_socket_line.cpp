// What only a socket line does, beyond what every kind of line does (the
// suite over all kinds is in test_serial_line.cpp): the connected socket the
// host leaves open for the door and names in dosdevices/com2 by a descriptor
// link, its file status flags, its telnet framing, and a peer's reset.

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fakes/fake_platform.h"
#include "platform/line/line_settings.h"
#include "platform/line/serial_line.h"

#include "line_test_support.h"

namespace {

using platform::LineKind;
using platform::SerialLine;

using namespace line_test;

TEST(InheritedDescriptorTest, ReadsOnlyDescriptorLinks) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"/proc/self/fd/7", 7}, {"/dev/fd/12", 12},         {"/dev/stdin", 0},
      {"/dev/fd/", -1},       {"/dev/fd/1x", -1},         {"/dev/fd/-1", -1},
      {"/dev/fd/+3", -1},     {"/dev/fd/99999999999", -1}, {"/proc/self/fd/3/", -1},
      {"/proc/1/fd/3", -1},   {"/dev/pts/3", -1},         {"fd/3", -1},
  };
  for (const auto& [text, fd] : cases) EXPECT_EQ(platform::InheritedDescriptor(text), fd) << text;
}

enum class Connection { kSocketPair, kTcp };

class SocketLineTest : public testing::TestWithParam<Connection> {
 protected:
  void SetUp() override {
    alarm(kGuardSeconds);
    if (GetParam() == Connection::kSocketPair) {
      int pair[2];
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
      line_fd_ = pair[0];
      peer_fd_ = pair[1];
    } else {
      ConnectOverLoopback();
    }
    LinkTo("/proc/self/fd/" + std::to_string(line_fd_));
  }
  void TearDown() override {
    if (line_fd_ >= 0) close(line_fd_);
    if (peer_fd_ >= 0) close(peer_fd_);
    alarm(0);
  }

  void ConnectOverLoopback() {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    line_fd_ = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(line_fd_, reinterpret_cast<sockaddr*>(&address), size), 0);
    peer_fd_ = accept(listener, nullptr, nullptr);
    ASSERT_GE(peer_fd_, 0);
    close(listener);
  }
  void LinkTo(const std::string& target) {
    auto link = dir_.path() / "dosdevices" / "com2";
    std::filesystem::create_directories(link.parent_path());
    std::filesystem::remove(link);
    std::filesystem::create_symlink(target, link);
  }
  void Open(SerialLine& line, std::int16_t handshake = 0) {
    std::int16_t status = 0;
    line.OpenPort(2, status, 8, 0, 2400, handshake, 0);
  }
  void SendFromPeer(std::string_view bytes) {
    ASSERT_EQ(send(peer_fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  // What the peer receives, up to `count` bytes or the end of the stream.
  std::string ReadPeer(std::size_t count) {
    std::string got;
    while (got.size() < count) {
      pollfd entry{peer_fd_, POLLIN, 0};
      if (poll(&entry, 1, kWaitMs) <= 0) break;
      char chunk[4096];
      ssize_t n = recv(peer_fd_, chunk, std::min(sizeof chunk, count - got.size()), 0);
      if (n <= 0) break;
      got.append(chunk, static_cast<std::size_t>(n));
    }
    return got;
  }
  bool PeerQuiet() {
    pollfd entry{peer_fd_, POLLIN, 0};
    return poll(&entry, 1, kQuietMs) == 0;
  }
  // Waits until bytes from the peer wait on the line's descriptor.
  void AwaitInput() {
    pollfd entry{line_fd_, POLLIN, 0};
    ASSERT_EQ(poll(&entry, 1, kWaitMs), 1);
  }
  // Waits until the line's descriptor hears of the peer's end.
  void AwaitPeerGone() {
    pollfd entry{line_fd_, POLLRDHUP, 0};
    ASSERT_EQ(poll(&entry, 1, kWaitMs), 1);
  }
  bool DescriptorOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

  fakes::TempDir dir_;
  int line_fd_ = -1;
  int peer_fd_ = -1;
};

TEST_P(SocketLineTest, TakesTheDescriptorTheLinkNamesAndGivesItBack) {
  for (std::string prefix : {"/proc/self/fd/", "/dev/fd/"}) {
    SCOPED_TRACE(prefix);
    LinkTo(prefix + std::to_string(line_fd_));
    int status_before = fcntl(line_fd_, F_GETFL);
    int flags_before = fcntl(line_fd_, F_GETFD);
    ASSERT_EQ(status_before & O_NONBLOCK, 0);
    SerialLine line(dir_.path());
    Open(line);
    EXPECT_EQ(line.Kind(), LineKind::kSocket);
    EXPECT_EQ(line.Descriptor(), line_fd_);
    EXPECT_EQ(line.DriverText(), "Linux line driver 1.0: socket");
    EXPECT_EQ(fcntl(line_fd_, F_GETFL), status_before);
    EXPECT_NE(fcntl(line_fd_, F_GETFD) & FD_CLOEXEC, 0);
    line.SendText("hi");
    line.ClosePort();
    EXPECT_EQ(ReadPeer(2), "hi");
    // The host gets its connection back open, blocking as it was, and usable.
    ASSERT_TRUE(DescriptorOpen(line_fd_));
    EXPECT_EQ(fcntl(line_fd_, F_GETFL), status_before);
    EXPECT_EQ(fcntl(line_fd_, F_GETFD), flags_before);
    ASSERT_EQ(write(line_fd_, "ok", 2), 2);
    EXPECT_EQ(ReadPeer(2), "ok");
  }
}

// The host may share the socket's open file description and read it
// blocking meanwhile: the door never changes its file status flags, blocking
// or not, and never blocks on it either (a hang would trip the guard).
TEST_P(SocketLineTest, FileStatusFlagsAreNeverChanged) {
  for (int host_flags : {0, O_NONBLOCK}) {
    SCOPED_TRACE(host_flags == 0 ? "blocking" : "non-blocking");
    ASSERT_EQ(fcntl(line_fd_, F_SETFL, (fcntl(line_fd_, F_GETFL) & ~O_NONBLOCK) | host_flags), 0);
    const int before = fcntl(line_fd_, F_GETFL);
    SerialLine line(dir_.path());
    Open(line, 1);
    EXPECT_EQ(fcntl(line_fd_, F_GETFL), before);
    EXPECT_EQ(line.ByteWaiting(), 0);
    SendFromPeer("ab");
    EXPECT_EQ(ReceiveOnLine(line, 2), "ab");
    EXPECT_EQ(line.ByteWaiting(), 0);
    line.SendText("cd");
    line.FlushSome();
    EXPECT_EQ(ReadPeer(2), "cd");
    EXPECT_EQ(line.CarrierLost(), 0);
    EXPECT_EQ(fcntl(line_fd_, F_GETFL), before);
    line.ClosePort();
    EXPECT_EQ(fcntl(line_fd_, F_GETFL), before);
  }
}

// A window resize (whose height 19 is the XOFF byte) and an option
// negotiation in the middle of a password, the resize split over two reads,
// never reach the door and pause nothing; IAC IAC is one 255.
TEST_P(SocketLineTest, TelnetCommandsNeverReachTheDoor) {
  SerialLine line(dir_.path());
  Open(line, 1);
  SendFromPeer(std::string("se\xff\xfa\x1f\x00\x50\x00\x13", 9));
  EXPECT_EQ(ReceiveOnLine(line, 2), "se");
  SendFromPeer("\xff\xf0" "cr\xff\xfb\x01" "et\xff\xff\r\n");
  EXPECT_EQ(ReceiveOnLine(line, 6), "cret\xff\r");
  EXPECT_EQ(line.ByteWaiting(), 0);
  line.SendText("ok");
  line.FlushSome();
  EXPECT_FALSE(line.OutputPending());
  EXPECT_EQ(ReadPeer(2), "ok");
}

// A host that took the telnet framing out itself marks the call's socket as
// plain bytes (an empty file dosdevices/com2-plain, in any case): then 255 and
// every other byte pass both ways as they are, where telnet framing would
// have read 12, 255, 34 as "124" and doubled the door's 255; Enter and
// XON/XOFF act all the same. A mark of another port, or a folder by that
// name, is no mark.
TEST_P(SocketLineTest, ThePlainMarkTurnsTelnetFramingOff) {
  struct Case {
    const char* name;
    std::string mark;  // empty: none
    bool folder;
    bool plain;
  };
  const std::vector<Case> cases = {
      {"NoMark", "", false, false},
      {"Mark", "com2-plain", false, true},
      {"AnyCase", "COM2-Plain", false, true},
      {"OtherPort", "com1-plain", false, false},
      {"Folder", "com2-plain", true, false},
  };
  const auto devices = dir_.path() / "dosdevices";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"com2-plain", "COM2-Plain", "com1-plain"}) {
      std::filesystem::remove_all(devices / name);
    }
    if (c.folder) {
      std::filesystem::create_directory(devices / c.mark);
    } else if (!c.mark.empty()) {
      dir_.Write("dosdevices/" + c.mark, "");
    }
    SerialLine line(dir_.path());
    Open(line, 1);

    SendFromPeer("12\xff" "34\r\n");
    const std::string typed = c.plain ? "12\xff" "34\r" : "124\r";
    EXPECT_EQ(ReceiveOnLine(line, typed.size()), typed);
    EXPECT_EQ(line.ByteWaiting(), 0);
    line.SendText("a\xff" "b");
    line.FlushSome();
    EXPECT_EQ(ReadPeer(c.plain ? 3 : 4), c.plain ? "a\xff" "b" : "a\xff\xff" "b");

    SendFromPeer("\x13");
    AwaitInput();
    EXPECT_EQ(line.ByteWaiting(), 0);
    line.SendText("c");
    line.FlushSome();
    EXPECT_TRUE(line.OutputPending()) << "XOFF pauses output";
    SendFromPeer("\x11");
    AwaitInput();
    EXPECT_EQ(line.ByteWaiting(), 0);
    line.FlushSome();
    EXPECT_EQ(ReadPeer(1), "c");
    EXPECT_TRUE(PeerQuiet());
    line.ClosePort();
  }
}

// While the caller's XOFF holds output back, no wait asks for room: the
// socket has room, so poll would return at once, again and again.
TEST_P(SocketLineTest, APausedLineAsksNoWaitForRoom) {
  SerialLine line(dir_.path());
  Open(line, 1);
  line.SendText("echo");
  EXPECT_EQ(line.WaitEvents(false) & POLLOUT, POLLOUT) << "output waits and may go";
  SendFromPeer("\x13");
  AwaitInput();
  EXPECT_EQ(line.ByteWaiting(), 0);
  line.FlushSome();
  EXPECT_TRUE(line.OutputPending());
  for (bool for_room : {false, true}) {
    short events = line.WaitEvents(for_room);
    EXPECT_EQ(events & POLLOUT, 0) << (for_room ? "room wait" : "key wait");
    EXPECT_EQ(events & POLLIN, POLLIN) << "the XON must wake it";
  }
  SendFromPeer("\x11");
  AwaitInput();
  EXPECT_EQ(line.ByteWaiting(), 0);
  EXPECT_EQ(line.WaitEvents(false) & POLLOUT, POLLOUT);
  line.FlushSome();
  EXPECT_EQ(ReadPeer(4), "echo");
}

// Only a TCP peer can close with a reset.
class TcpLineTest : public SocketLineTest {};

TEST_P(TcpLineTest, PeerResettingIsCarrierLost) {
  SerialLine line(dir_.path());
  Open(line);
  linger abort{1, 0};
  ASSERT_EQ(setsockopt(peer_fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort), 0);
  close(peer_fd_);
  peer_fd_ = -1;
  AwaitPeerGone();
  line.SendText("late");
  line.FlushSome();
  EXPECT_EQ(line.CarrierLost(), 1);
  EXPECT_FALSE(line.OutputPending());
  EXPECT_EQ(line.Descriptor(), -1);
  line.ClosePort();
  EXPECT_TRUE(DescriptorOpen(line_fd_));
}

INSTANTIATE_TEST_SUITE_P(Connections, SocketLineTest,
                         testing::Values(Connection::kSocketPair, Connection::kTcp),
                         [](const testing::TestParamInfo<Connection>& info) {
                           return info.param == Connection::kSocketPair ? "SocketPair" : "Tcp";
                         });
INSTANTIATE_TEST_SUITE_P(Loopback, TcpLineTest, testing::Values(Connection::kTcp));

}  // namespace
