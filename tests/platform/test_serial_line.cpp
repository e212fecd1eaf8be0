// The caller's line: its plain code over data, the contract every kind of
// line keeps (over a pseudo-terminal and over sockets, the test holding the
// far end), and what only a pseudo-terminal does, the test holding its master
// as a BBS host's bridge does while dosdevices/com2 leads to the slave.

#include "platform/line/serial_line.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_platform.h"
#include "format1/door.h"
#include "platform/base/crash_path.h"
#include "platform/base/failure.h"
#include "platform/base/same_device.h"
#include "platform/console/console.h"
#include "platform/console/keyboard.h"
#include "platform/line/line_device.h"
#include "platform/line/line_queue.h"
#include "platform/line/line_settings.h"
#include "platform/line/relay_wait.h"
#include "platform/process/poll_waiter.h"
#include "platform/process/signals.h"
#include "support/line_ends.h"

#include "line_test_support.h"

namespace {

using platform::LineFormat;
using platform::LineKind;
using platform::SerialLine;
using std::chrono::steady_clock;
using test_support::WithCrBeforeLf;

using namespace line_test;

// Checks the settings every open line has, whatever it was asked for.
void ExpectRaw(const termios& t) {
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXANY | BRKINT | PARMRK), 0u);
  EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), tcflag_t{CREAD | CLOCAL});
  EXPECT_EQ(t.c_cc[VMIN], 1);
  EXPECT_EQ(t.c_cc[VTIME], 0);
}

// ---------------------------------------------------------------------------
// Plain code over data

TEST(LineTermiosTest, FormatSpeedAndFlowControl) {
  termios found{};
  found.c_iflag = ICRNL | IXANY | ISTRIP;
  found.c_oflag = OPOST | ONLCR;
  found.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
  found.c_cflag = CS7 | PARENB | CSTOPB | CRTSCTS;
  cfsetospeed(&found, B1200);
  cfsetispeed(&found, B1200);
  struct Case {
    LineFormat format;
    tcflag_t size, parity, stop;
    speed_t speed;
    bool xon, rtscts;
  };
  const std::vector<Case> cases = {
      {{8, 0, 2400, 0}, CS8, 0, 0, B2400, false, false},
      {{7, 2, 9600, 1}, CS7, PARENB, 0, B9600, true, false},
      {{7, 1, 19200, 2}, CS7, PARENB | PARODD, 0, B19200, false, true},
      {{8, 0, 115200, 3}, CS8, 0, 0, B115200, true, true},
      {{8, 0, 38400, -1}, CS8, 0, 0, B38400, true, true},
      // Out-of-range selectors fall back to 8 bits and no parity.
      {{9, 5, 57600, 0}, CS8, 0, 0, B57600, false, false},
      // Speed 0 leaves speed and format as found.
      {{8, 0, 0, 0}, CS7, PARENB, CSTOPB, B1200, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "bits " << c.format.data_bits << " parity "
                                    << c.format.parity << " baud " << c.format.baud
                                    << " handshake " << c.format.handshake);
    termios t = platform::LineTermios(found, c.format);
    ExpectRaw(t);
    EXPECT_EQ(t.c_cflag & CSIZE, c.size);
    EXPECT_EQ(t.c_cflag & (PARENB | PARODD), c.parity);
    EXPECT_EQ(t.c_cflag & CSTOPB, c.stop);
    EXPECT_EQ(cfgetospeed(&t), c.speed);
    EXPECT_EQ(cfgetispeed(&t), c.speed);
    EXPECT_EQ((t.c_iflag & (IXON | IXOFF)) != 0, c.xon);
    if (c.xon) {
      EXPECT_EQ(t.c_iflag & (IXON | IXOFF), tcflag_t{IXON | IXOFF});
      EXPECT_EQ(t.c_cc[VSTART], platform::kXon);
      EXPECT_EQ(t.c_cc[VSTOP], platform::kXoff);
    }
    EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.rtscts);
  }
}

TEST(NearestSpeedTest, PicksTheClosestStandardSpeed) {
  const std::vector<std::pair<std::int32_t, speed_t>> cases = {
      {2400, B2400},  {2500, B2400},       {100, B110},           {14000, B9600},
      {31250, B38400}, {115200, B115200}, {230400, B115200},     {1, B50},
      {-5, B50},      {INT32_MAX, B115200}, {INT32_MIN, B50},
  };
  for (auto [baud, speed] : cases) {
    EXPECT_EQ(platform::NearestSpeed(baud), speed) << "baud " << baud;
  }
}

// The caller is told the driver and the kind of line, never where the line
// is on the board.
TEST(DescribeLineTest, NamesTheDriverAndTheKindOfLine) {
  const std::vector<std::pair<LineKind, std::string>> cases = {
      {LineKind::kPseudoTerminal, "Linux line driver 1.0: pseudo-terminal"},
      {LineKind::kSerialDevice, "Linux line driver 1.0: serial device"},
      {LineKind::kSocket, "Linux line driver 1.0: socket"},
      {LineKind::kNone, "Linux line driver 1.0: no line"},
  };
  for (const auto& [kind, text] : cases) EXPECT_EQ(platform::DescribeLine(kind), text);
}

// Bytes of the queue's storage that are not zero: a byte left there after
// it was taken is a copy of what the caller typed.
std::size_t Leftovers(const platform::ByteQueue& queue) {
  std::string_view storage = queue.Storage();
  return static_cast<std::size_t>(
      std::count_if(storage.begin(), storage.end(), [](char c) { return c != 0; }));
}

// Whatever way the bytes go (read one by one, written in pieces that make the
// queue move its run down, dropped), the only bytes left in its storage are
// the ones still queued, in order.
TEST(ByteQueueTest, KeepsNoCopyOfATakenByte) {
  const std::string paste = "account-1234-secret99-pasted!";  // 29 bytes, none zero
  {
    platform::ByteQueue queue;
    for (char c : paste) queue.Push(static_cast<unsigned char>(c));
    std::string taken;
    while (!queue.Empty()) taken += static_cast<char>(queue.Pop());
    EXPECT_EQ(taken, paste);
    EXPECT_EQ(Leftovers(queue), 0u);
  }
  {
    platform::ByteQueue queue;
    std::string text;
    for (int i = 0; i < 6000; ++i) text += static_cast<char>('A' + i % 26);
    queue.Append(text);
    queue.Consume(5000);
    // The next append moves the last thousand bytes down over the taken ones.
    queue.Append(text.substr(0, 300));
    EXPECT_EQ(queue.Front(), text.substr(5000) + text.substr(0, 300));
    EXPECT_EQ(queue.Storage().substr(0, queue.Size()), queue.Front());
    EXPECT_EQ(Leftovers(queue), queue.Size());
    queue.Consume(700);
    EXPECT_EQ(Leftovers(queue), queue.Size());
    queue.Clear();
    EXPECT_TRUE(queue.Empty());
    EXPECT_EQ(Leftovers(queue), 0u);
    EXPECT_GE(queue.Storage().size(), 6000u) << "the storage itself was looked at";
  }
  {
    // Growing moves the run into bigger storage, in order.
    platform::ByteQueue queue;
    std::string all;
    for (int round = 0; round < 40; ++round) {
      std::string piece(static_cast<std::size_t>(round * 37 + 1), static_cast<char>('a' + round % 26));
      queue.Append(piece);
      all += piece;
      queue.Consume(round * 11);
      all.erase(0, static_cast<std::size_t>(round * 11));
      ASSERT_EQ(queue.Front(), all) << "round " << round;
      ASSERT_EQ(Leftovers(queue), queue.Size()) << "round " << round;
    }
  }
}

// A wait inside the line sleeps the rest of its time in whole milliseconds
// rounded up: rounded down, its last fraction of a millisecond was a run of
// polls with a timeout of 0.
TEST(PollMillisecondsTest, RoundsUpAndStaysWithinItsBounds) {
  using namespace std::chrono_literals;
  struct Case {
    std::chrono::nanoseconds left;
    int most;
    int expected;
  };
  const Case cases[] = {
      {10s, 50, 50}, {20ms, 50, 20}, {19100us, 50, 20}, {300us, 50, 1},
      {1ns, 5, 1},   {0ns, 50, 0},   {-1s, 50, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::PollMilliseconds(c.left, c.most), c.expected) << c.left.count() << " ns";
  }
}

TEST(EnterFoldTest, CrLfAndCrNulAreOneCarriageReturn) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1234\r\n", "1234\r"},
      {std::string("y\r\0", 3), "y\r"},
      {"\r", "\r"},
      {"\ry", "\ry"},
      {"\r\r\n", "\r\r"},
      {"\r\n\n", "\r\n"},
      {std::string("\r\0\0", 3), std::string("\r\0", 2)},
      {std::string("\n\0a\nb", 5), std::string("\n\0a\nb", 5)},
  };
  for (const auto& [received, kept] : cases) {
    platform::EnterFold fold;
    std::string got;
    for (char c : received) {
      if (fold.Keep(static_cast<unsigned char>(c))) got += c;
    }
    EXPECT_EQ(got, kept) << testing::PrintToString(received);
  }
}

TEST(FindLineTargetTest, DosDevicesEntriesAndDefaults) {
  fakes::TempDir dir;
  std::filesystem::create_directories(dir.path() / "DosDevices");
  std::filesystem::create_symlink("/dev/ttyUSB3", dir.path() / "DosDevices" / "COM3");
  struct Case {
    int port;
    std::filesystem::path path;
  };
  const std::vector<Case> cases = {
      {3, dir.path() / "DosDevices" / "COM3"},
      {1, "/dev/ttyS0"},
      {2, "/dev/ttyS1"},
      {4, "/dev/ttyS3"},
  };
  for (const Case& c : cases) {
    auto target = platform::FindLineTarget(dir.path(), c.port);
    EXPECT_EQ(target.path, c.path) << "COM" << c.port;
    EXPECT_EQ(target.inherited_fd, -1);
  }
  fakes::TempDir empty;
  EXPECT_EQ(platform::FindLineTarget(empty.path(), 2).path, "/dev/ttyS1");
}

// A TCP socket listening on loopback, as a host listens for its callers.
int ListeningSocket() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(listen(fd, 1), 0);
  return fd;
}

// True when a client can still connect to the listening socket `fd`.
bool StillListening(int fd) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size), 0);
  int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  bool connected = connect(client, reinterpret_cast<sockaddr*>(&address), size) == 0;
  close(client);
  return connected;
}

// Only a link named for the port that leads to an open stream socket's
// descriptor is a hang-up socket.
TEST(FindHangupSocketTest, OnlyAStreamSocketOfThePort) {
  int stream[2], datagram[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, stream), 0);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, datagram), 0);
  int listening = ListeningSocket();
  int unconnected = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  fakes::TempDir dir;
  dir.Write("plain.txt", "x");
  int file = open((dir.path() / "plain.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(file, 0);
  int closed = dup(file);
  close(closed);
  const std::string fd = "/proc/self/fd/";
  struct Case {
    const char* name;
    std::string link, target;
    int found;
  };
  const std::vector<Case> cases = {
      {"StreamSocket", "com2-hangup", fd + std::to_string(stream[0]), stream[0]},
      {"DevFd", "com2-hangup", "/dev/fd/" + std::to_string(stream[0]), stream[0]},
      {"AnyCase", "COM2-HangUp", fd + std::to_string(stream[0]), stream[0]},
      {"OtherPort", "com1-hangup", fd + std::to_string(stream[0]), -1},
      {"DatagramSocket", "com2-hangup", fd + std::to_string(datagram[0]), -1},
      // No caller is on a socket without a peer, and shutting down one the
      // host listens on would stop it taking calls.
      {"ListeningSocket", "com2-hangup", fd + std::to_string(listening), -1},
      {"UnconnectedSocket", "com2-hangup", fd + std::to_string(unconnected), -1},
      {"File", "com2-hangup", fd + std::to_string(file), -1},
      {"ClosedDescriptor", "com2-hangup", fd + std::to_string(closed), -1},
      {"NoDescriptor", "com2-hangup", "/dev/null", -1},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(dir.path() / "dosdevices");
    std::filesystem::create_directories(dir.path() / "dosdevices");
    std::filesystem::create_symlink(c.target, dir.path() / "dosdevices" / c.link);
    EXPECT_EQ(platform::FindHangupSocket(dir.path(), 2), c.found) << c.name;
  }
  // A plain file of that name is no link.
  std::filesystem::remove_all(dir.path() / "dosdevices");
  dir.Write("dosdevices/com2-hangup", std::to_string(stream[0]));
  EXPECT_EQ(platform::FindHangupSocket(dir.path(), 2), -1);
  for (int f : {stream[0], stream[1], datagram[0], datagram[1], file, listening, unconnected}) {
    close(f);
  }
}

// A link to a socket is the line only when a caller is on it: one the host
// listens on is opened by name like a device, which fails, so the door ends
// quietly instead of taking it for the caller's connection and shutting it
// down at a hang-up.
TEST(FindLineTargetTest, TakesOnlyASocketWithAPeerAsTheLine) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  int listening = ListeningSocket();
  fakes::TempDir dir;
  std::filesystem::create_directories(dir.path() / "dosdevices");
  std::filesystem::path link = dir.path() / "dosdevices/com2";
  std::filesystem::create_symlink("/proc/self/fd/" + std::to_string(pair[0]), link);
  EXPECT_EQ(platform::FindLineTarget(dir.path(), 2).inherited_fd, pair[0]);

  std::filesystem::remove(link);
  std::filesystem::create_symlink("/proc/self/fd/" + std::to_string(listening), link);
  platform::LineTarget target = platform::FindLineTarget(dir.path(), 2);
  EXPECT_EQ(target.inherited_fd, -1);
  EXPECT_EQ(target.path, link);
  platform::SerialLine line(dir.path());
  std::int16_t status = 0;
  EXPECT_THROW(line.OpenPort(2, status, 8, 0, 38400, 3, 0), platform::RunTimeFailure);
  EXPECT_TRUE(StillListening(listening));
  for (int f : {pair[0], pair[1], listening}) close(f);
}

// ---------------------------------------------------------------------------
// The same contract over every kind of line: a pseudo-terminal whose master
// the test holds as a host's bridge does, and a socket the host hands down
// (a socket pair, or TCP over loopback) whose peer the test holds.

class EveryLine : public testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    alarm(kGuardSeconds);
    far_ = MakeFarEnd(GetParam(), dir_.path());
  }
  void TearDown() override {
    far_.reset();
    alarm(0);
  }

  void Open(SerialLine& line, std::int16_t handshake = 0, std::int32_t baud = 2400) {
    std::int16_t status = 0;
    line.OpenPort(2, status, 8, 0, baud, handshake, 0);
  }
  // A new caller's end after the last one hung up.
  void NewFarEnd() { far_ = MakeFarEnd(GetParam(), dir_.path()); }
  // Stops the door's output as the caller's XOFF does, once the line (or its
  // kernel driver) has taken it in.
  void StopOutput(SerialLine& line) {
    far_->Write("\x13");
    far_->Delivered(line);
    EXPECT_EQ(line.ByteWaiting(), 0);
  }
  bool IsSocket() const { return GetParam() != Kind::kPseudoTerminal; }

  fakes::TempDir dir_;
  std::unique_ptr<FarEnd> far_;
};

TEST_P(EveryLine, OpensAsItsKind) {
  SerialLine line(dir_.path());
  Open(line);
  EXPECT_TRUE(line.IsOpen());
  EXPECT_EQ(line.Kind(), far_->Kind());
  EXPECT_GE(line.Descriptor(), 0);
  EXPECT_EQ(line.CarrierLost(), 0);
}

// Every byte value goes both ways as it is, in the kind's framing (a socket
// speaks telnet, where 255 is doubled).
TEST_P(EveryLine, CarriesEveryByteValueBothWays) {
  const std::string framed = far_->Framed(AllByteValues());
  SerialLine line(dir_.path());
  Open(line);
  far_->Write(framed);
  EXPECT_EQ(ReceiveOnLine(line, 256), AllByteValues());
  EXPECT_EQ(line.ByteWaiting(), 0);
  line.SendText(AllByteValues());
  EXPECT_TRUE(line.OutputPending());
  line.FlushSome();
  EXPECT_FALSE(line.OutputPending());
  EXPECT_EQ(far_->Read(framed.size()), framed);
  EXPECT_TRUE(far_->Quiet());
  EXPECT_EQ(line.CarrierLost(), 0);
}

// A telnet client's Enter, and a relaying host's, is CR LF or CR NUL: it is
// one CR, also when the CR came in an earlier read. LF and NUL anywhere else
// stay, and so does a CR CR pair. Each of the first runs ends in a mark, so a
// byte that should have gone would show before it.
TEST_P(EveryLine, EnterAsCrLfOrCrNulIsOneCarriageReturn) {
  SerialLine line(dir_.path());
  Open(line);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1234\r\n#", "1234\r#"},
      {std::string("n\r\0#", 4), "n\r#"},
      {"\r#", "\r#"},
      {"\rn#", "\rn#"},
      {"\n#", "\n#"},
  };
  for (const auto& [sent, read] : cases) {
    far_->Write(sent);
    EXPECT_EQ(ReceiveOnLine(line, read.size()), read) << testing::PrintToString(sent);
  }
  far_->Write("ab\r");
  EXPECT_EQ(ReceiveOnLine(line, 3), "ab\r");
  far_->Write("\n#");
  EXPECT_EQ(ReceiveOnLine(line, 1), "#");
  EXPECT_EQ(line.ByteWaiting(), 0);

  far_->Write("1234\r\n");
  EXPECT_EQ(ReceiveOnLine(line, 5), "1234\r");
  far_->Write(std::string("y\r\0", 3));
  EXPECT_EQ(ReceiveOnLine(line, 2), "y\r");
  far_->Write("\r");
  EXPECT_EQ(ReceiveOnLine(line, 1), "\r");
  far_->Write(std::string("\n\r\r\na\nb\0", 8));
  EXPECT_EQ(ReceiveOnLine(line, 6), std::string("\r\ra\nb\0", 6));
  EXPECT_EQ(line.ByteWaiting(), 0);
}

TEST_P(EveryLine, XonXoffFromTheCallerPauseOutputAndAreNotRead) {
  SerialLine line(dir_.path());
  Open(line, 1);
  far_->Write("a\x13" "b");
  EXPECT_EQ(ReceiveOnLine(line, 2), "ab");
  line.SendText("out");
  line.FlushSome();
  EXPECT_TRUE(line.OutputPending());
  EXPECT_TRUE(far_->Quiet());
  far_->Write("\x11" "c");
  EXPECT_EQ(ReceiveOnLine(line, 1), "c");
  line.FlushSome();
  EXPECT_FALSE(line.OutputPending());
  EXPECT_EQ(far_->Read(3), "out");
  EXPECT_EQ(line.CarrierLost(), 0);
}

// While output waits for the caller's XON, the key waits and the waits for
// room sleep: a wait that woke at once, again and again, would use a whole
// processor until the XON.
TEST_P(EveryLine, APausedLineLetsTheWaitsSleep) {
  SerialLine line(dir_.path());
  Open(line, 1);
  StopOutput(line);
  line.SendText("echo");
  line.FlushSome();
  ASSERT_TRUE(line.OutputPending());
  platform::NoKeyboard keys;
  platform::Console console{keys, nullptr};
  platform::SignalWatch signals;
  platform::PollWaiter waiter{line, console, signals};
  for (bool for_room : {false, true}) {
    for (int i = 0; i < 3; ++i) {
      auto start = steady_clock::now();
      if (for_room) {
        waiter.AwaitRoom(0.05);
      } else {
        waiter.Block(0.05);
      }
      EXPECT_GE(SecondsSince(start), 0.045)
          << (for_room ? "room wait " : "key wait ") << i << " woke early";
    }
  }
  EXPECT_TRUE(line.OutputPending());
  far_->Write("\x11");
  far_->Delivered(line);
  EXPECT_EQ(line.ByteWaiting(), 0);
  line.FlushSome();
  EXPECT_EQ(far_->Read(4), "echo");
}

TEST_P(EveryLine, OutputGathersUntilFlushSome) {
  SerialLine line(dir_.path());
  Open(line);
  std::string screen;
  for (int i = 0; i < 2000; ++i) screen += static_cast<char>('A' + i % 26);
  for (char c : screen) line.SendText(std::string_view(&c, 1));
  EXPECT_TRUE(line.OutputPending());
  line.FlushSome();
  EXPECT_FALSE(line.OutputPending());
  EXPECT_EQ(far_->Read(screen.size()), screen);
}

// The line is given back as it was found, once the queue was written: a
// terminal's settings, a socket's descriptor to the host with its flags.
TEST_P(EveryLine, ClosePortWritesTheQueueAndGivesTheLineBack) {
  SerialLine line(dir_.path());
  Open(line, 3, 9600);
  line.SendText("bye");
  line.ClosePort();
  EXPECT_EQ(far_->Read(3), "bye");
  far_->ExpectGivenBack(false);
  EXPECT_FALSE(line.IsOpen());
  EXPECT_EQ(line.Descriptor(), -1);
}

// The door hangs up after the text went out (a pty's output speed B0, a
// socket's shutdown), and the hang-up stays after the line is given back.
TEST_P(EveryLine, HangingUpComesAfterTheTextAndStaysAfterClose) {
  SerialLine line(dir_.path());
  Open(line);
  line.SendText("NO CARRIER");
  line.SetDtr(0);
  EXPECT_EQ(far_->Read(10), "NO CARRIER");
  EXPECT_TRUE(far_->SeesHangUp());
  if (IsSocket()) {
    EXPECT_EQ(line.CarrierLost(), 1) << "a socket shut down is gone for good";
    EXPECT_EQ(line.Descriptor(), -1);
  }
  line.ClosePort();
  far_->ExpectGivenBack(true);
}

TEST_P(EveryLine, CallerHangingUpIsCarrierLostAndOutputIsDropped) {
  SerialLine line(dir_.path());
  Open(line);
  far_->HangUp();
  EXPECT_EQ(line.CarrierLost(), 1);
  // A hung-up descriptor would make every poll return at once.
  EXPECT_EQ(line.Descriptor(), -1);
  EXPECT_EQ(line.ByteWaiting(), 0);
  auto start = steady_clock::now();
  // Written to a closed connection this would raise SIGPIPE.
  line.SendText(std::string(256 * 1024, 'x'));
  line.FlushSome();
  EXPECT_FALSE(line.OutputPending());
  line.ClosePort();
  EXPECT_LT(SecondsSince(start), 1.0);
  EXPECT_FALSE(line.IsOpen());
  // The door did not hang up, so a socket is still the host's.
  far_->ExpectGivenBack(false);
}

// The waits and reads the door makes anyway tell the line of a hang-up, so
// the carrier check after them needs no question of its own.
TEST_P(EveryLine, WaitsAndReadsTellTheLineOfAHangUp) {
  enum class Heard { kWaitsPoll, kRead };
  for (Heard heard : {Heard::kWaitsPoll, Heard::kRead}) {
    SCOPED_TRACE(heard == Heard::kWaitsPoll ? "wait's poll" : "read");
    if (!far_->Open()) NewFarEnd();
    SerialLine line(dir_.path());
    Open(line);
    EXPECT_EQ(line.CarrierLost(), 0);
    EXPECT_LT(line.CarrierCheckSeconds(), 0) << "a pty or a socket needs no timer for its carrier";
    line.SendText("lost");
    far_->HangUp();
    if (heard == Heard::kWaitsPoll) {
      line.Polled(POLLHUP);
    } else {
      EXPECT_EQ(line.ByteWaiting(), 0);
    }
    EXPECT_EQ(line.CarrierLost(), 1);
    EXPECT_EQ(line.Descriptor(), -1);
    line.FlushSome();
    EXPECT_FALSE(line.OutputPending());
    line.ClosePort();
  }
}

// A hang-up signal counts as the carrier lost: nothing more is sent, and
// nothing more is read, so what the caller types then stays for the host.
TEST_P(EveryLine, HangUpSignalCountsAsCarrierLost) {
  SerialLine line(dir_.path());
  Open(line);
  line.MarkCarrierLost();
  EXPECT_EQ(line.CarrierLost(), 1);
  EXPECT_EQ(line.Descriptor(), -1) << "a lost line has nothing left to wait for";
  far_->Write("k");
  if (IsSocket()) {
    auto& socket = static_cast<SocketEnd&>(*far_);
    pollfd entry{socket.LineSide(), POLLIN, 0};
    ASSERT_EQ(poll(&entry, 1, kWaitMs), 1);
  } else {
    // Taken in while the terminal is still raw: taken in after the close gave
    // the host's settings back, the key would be echoed to the caller.
    ASSERT_TRUE(static_cast<PtyEnd&>(*far_).TakenIn());
  }
  EXPECT_EQ(line.ByteWaiting(), 0);
  if (IsSocket()) {
    char byte = 0;
    auto& socket = static_cast<SocketEnd&>(*far_);
    EXPECT_EQ(recv(socket.LineSide(), &byte, 1, MSG_PEEK | MSG_DONTWAIT), 1);
    EXPECT_EQ(byte, 'k') << "the key is still there for the host";
  }
  line.SendText("dropped");
  line.ClosePort();
  EXPECT_TRUE(far_->Quiet());
}

// A full queue on a stopped line waits; each way the carrier can go while it
// waits ends the wait and drops the queue.
TEST_P(EveryLine, FullQueueWaitEndsWhenTheCarrierGoes) {
  enum class Loss { kCallerHangsUp, kHangUpSignal };
  for (Loss loss : {Loss::kCallerHangsUp, Loss::kHangUpSignal}) {
    SCOPED_TRACE(loss == Loss::kCallerHangsUp ? "caller hangs up" : "hang-up signal");
    NewFarEnd();
    SerialLine line(dir_.path());
    Open(line, 1);
    StopOutput(line);
    int checks = 0;
    line.SetHangupCheck([&] {
      ++checks;
      if (loss == Loss::kHangUpSignal) return true;
      if (far_->Open()) far_->HangUp();
      return false;
    });
    auto start = steady_clock::now();
    line.SendText(std::string(200 * 1024, 'x'));
    EXPECT_LT(SecondsSince(start), 1.0);
    EXPECT_GE(checks, 1);
    EXPECT_EQ(line.CarrierLost(), 1);
    EXPECT_FALSE(line.OutputPending());
    line.ClosePort();
  }
}

// A stopped line with a full queue waits for the XON, which the line's own
// wait takes in (on a socket it reads it; a terminal's kernel hears it), and
// then sends everything; a byte typed after the XON stays for the door.
TEST_P(EveryLine, FullQueueOnAPausedLineGoesOnAtXon) {
  SerialLine line(dir_.path());
  Open(line, 1);
  StopOutput(line);
  bool resumed = false;
  line.SetHangupCheck([&] {
    if (!resumed) far_->Write("\x11" "k");
    resumed = true;
    return false;
  });
  std::string big(100 * 1024, 'x');
  std::thread reader([&] { EXPECT_EQ(far_->Read(big.size()), big); });
  line.SendText(big);
  EXPECT_TRUE(resumed);
  EXPECT_EQ(ReceiveOnLine(line, 1), "k");
  line.ClosePort();
  reader.join();
}

// The door's own wait for room takes over from the line's: the line runs it
// whenever the queue is full, sends on while it finds room, and drops the
// queue and the rest of the text once it gave up; the queue never holds more
// than its bound meanwhile.
TEST_P(EveryLine, AFullQueueRunsTheDoorsWaitForRoom) {
  enum class Wait { kFindsRoom, kGivesUp };
  for (Wait wait : {Wait::kFindsRoom, Wait::kGivesUp}) {
    SCOPED_TRACE(wait == Wait::kFindsRoom ? "finds room" : "gives up");
    SerialLine line(dir_.path());
    Open(line, 1);
    StopOutput(line);
    int waits = 0;
    line.SetRoomWait([&] {
      ++waits;
      EXPECT_TRUE(line.OutputFull());
      if (wait == Wait::kGivesUp) return platform::RoomWaitEnd::kGaveUp;
      far_->Write("\x11");
      far_->Delivered(line);
      while (line.OutputFull()) {
        line.FlushSome();
        EXPECT_NE(far_->TakeWhatCame(), 0);
      }
      return platform::RoomWaitEnd::kRoom;
    });
    std::string big(200 * 1024, 'x');
    line.SendText(big);
    EXPECT_GE(waits, 1);
    if (wait == Wait::kGivesUp) {
      EXPECT_EQ(waits, 1) << "the rest of the text is dropped, not waited for";
      EXPECT_FALSE(line.OutputPending());
      EXPECT_EQ(line.CarrierLost(), 0) << "giving up is no hang-up";
    } else {
      EXPECT_TRUE(line.OutputPending()) << "the end of the text is queued";
    }
    line.DropOutput();
    line.ClosePort();
    NewFarEnd();
  }
}

// The door's wait for room refers to the door, and the line outlives it: once
// the door has gone, a full queue waits the line's own way (here ended by a
// hang-up signal) instead of running a wait over freed memory.
TEST_P(EveryLine, TheDoorsWaitForRoomGoesWithTheDoor) {
  SerialLine line(dir_.path());
  fakes::FakePlatform fake;
  platform::Services services{line, fake.console, fake.clock, fake.waiter, fake.files};
  auto door = std::make_unique<door::Door>(services);
  door::InitDoor(*door);
  Open(line, 1);
  door.reset();
  StopOutput(line);
  int checks = 0;
  line.SetHangupCheck([&] {
    ++checks;
    return true;
  });
  line.SendText(std::string(200 * 1024, 'x'));
  EXPECT_GE(checks, 1) << "the line's own wait ran";
  EXPECT_EQ(line.CarrierLost(), 1);
  EXPECT_FALSE(line.OutputPending());
}

// Closing a line that takes no more output writes out for the drain limit
// (shortened here from its two seconds) and then gives the line back.
TEST_P(EveryLine, ClosePortGivesUpOnAStalledLine) {
  constexpr std::chrono::milliseconds kLimit{200};
  SerialLine line(dir_.path());
  line.SetDrainLimit(kLimit);
  Open(line, 1);
  StopOutput(line);
  line.SendText(std::string(10000, 'x'));
  auto start = steady_clock::now();
  line.ClosePort();
  double took = SecondsSince(start);
  EXPECT_GE(took, 0.9 * kLimit.count() / 1000.0) << "the close gave up before its limit";
  EXPECT_LT(took, 1.5);
  EXPECT_FALSE(line.IsOpen());
  far_->ExpectGivenBack(false);
}

INSTANTIATE_TEST_SUITE_P(Kinds, EveryLine,
                         testing::Values(Kind::kPseudoTerminal, Kind::kSocketPair, Kind::kTcp),
                         [](const testing::TestParamInfo<Kind>& info) {
                           return KindName(info.param);
                         });

// ---------------------------------------------------------------------------
// Over a pseudo-terminal

class PtyLineTest : public testing::Test {
 protected:
  void SetUp() override {
    alarm(kGuardSeconds);
    NewPty();
  }
  void TearDown() override {
    pty_.reset();
    alarm(0);
  }

  // A fresh pseudo-terminal with dosdevices/com2 leading to its slave.
  void NewPty() {
    pty_ = std::make_unique<PtyEnd>(dir_.path());
    slave_ = pty_->SlavePath();
  }
  void Link(const std::filesystem::path& relative, const std::string& target) {
    auto link = dir_.path() / relative;
    std::filesystem::create_directories(link.parent_path());
    std::filesystem::create_symlink(target, link);
  }
  // Names `fd` in dosdevices/com2-hangup as a relaying host names the caller's
  // socket, in place of an earlier case's link; -1 leaves no link.
  void LinkHangupSocket(int fd) {
    std::filesystem::remove(dir_.path() / "dosdevices" / "com2-hangup");
    if (fd >= 0) Link("dosdevices/com2-hangup", "/proc/self/fd/" + std::to_string(fd));
  }
  // The caller hangs up, and the next case's call comes in on a fresh pty.
  void NextCall() {
    CloseMaster();
    NewPty();
  }
  void Open(SerialLine& line, std::int32_t baud = 2400, std::int16_t handshake = 0) {
    std::int16_t status = 0;
    line.OpenPort(2, status, 8, 0, baud, handshake, 0);
  }
  int Master() const { return pty_->Master(); }
  termios MasterTermios() { return pty_->Settings(); }
  void WriteMaster(std::string_view bytes) { pty_->Write(bytes); }
  // What the caller's side receives, up to `count` bytes within the wait.
  std::string ReadMaster(std::size_t count) { return pty_->Read(count); }
  // True when no byte reaches the caller's side for a short while.
  bool MasterQuiet() { return pty_->Quiet(); }
  void CloseMaster() {
    if (pty_->Open()) pty_->HangUp();
  }

  fakes::TempDir dir_;
  std::unique_ptr<PtyEnd> pty_;
  std::string slave_;
};

TEST_F(PtyLineTest, OpenPutsTheTerminalIntoRawMode) {
  SerialLine line(dir_.path());
  Open(line, 2400);
  termios t = MasterTermios();
  ExpectRaw(t);
  EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t{CS8});
  EXPECT_EQ(cfgetospeed(&t), B2400);
  EXPECT_TRUE(line.IsOpen());
  EXPECT_EQ(line.Kind(), LineKind::kPseudoTerminal);
  EXPECT_GE(line.Descriptor(), 0);
  EXPECT_EQ(line.DriverText(), "Linux line driver 1.0: pseudo-terminal");
  EXPECT_EQ(line.CarrierLost(), 0);
}

TEST_F(PtyLineTest, SpeedAndFlowControlReachTheTerminal) {
  struct Case {
    std::int32_t baud;
    std::int16_t handshake;
    speed_t speed;
    bool xon, rtscts;
  };
  const std::vector<Case> cases = {
      {9600, 0, B9600, false, false},     {38400, 1, B38400, true, false},
      {57600, 2, B57600, false, true},    {115200, 3, B115200, true, true},
      {300, -7, B300, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "baud " << c.baud << " handshake " << c.handshake);
    SerialLine line(dir_.path());
    Open(line, c.baud, c.handshake);
    termios t = MasterTermios();
    EXPECT_EQ(cfgetospeed(&t), c.speed);
    EXPECT_EQ((t.c_iflag & (IXON | IXOFF)) == (IXON | IXOFF), c.xon);
    EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.rtscts);
  }
}

// A relaying host runs the door on the pty and also hands it the caller's
// socket (here one end of a socket pair; the test holds the caller's end).
// The line never reads or writes that socket; dropping DTR hangs the pty up
// and shuts the socket down, and the socket stays open for the host. Closing
// without a hang-up leaves the caller connected.
TEST_F(PtyLineTest, DroppingDtrAlsoShutsDownTheHangupSocket) {
  for (bool hang_up : {true, false}) {
    SCOPED_TRACE(hang_up ? "hung up" : "given back");
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const int host = pair[0];
    const int caller = pair[1];
    LinkHangupSocket(host);
    const int status_before = fcntl(host, F_GETFL);
    ASSERT_EQ(send(caller, "k", 1, MSG_NOSIGNAL), 1);

    SerialLine line(dir_.path());
    Open(line);
    EXPECT_EQ(line.Kind(), LineKind::kPseudoTerminal);
    EXPECT_EQ(line.DriverText(), "Linux line driver 1.0: pseudo-terminal");
    EXPECT_EQ(line.ByteWaiting(), 0);
    line.SendText("bye");
    if (hang_up) line.SetDtr(0);
    line.ClosePort();

    EXPECT_EQ(ReadMaster(3), "bye");
    termios after = MasterTermios();
    EXPECT_EQ(cfgetospeed(&after) == B0, hang_up);
    // Still open, its flags as they were, and what the caller sent unread.
    EXPECT_EQ(fcntl(host, F_GETFL), status_before);
    char byte = 0;
    EXPECT_EQ(recv(host, &byte, 1, MSG_DONTWAIT), 1);
    EXPECT_EQ(byte, 'k');
    // The caller's end reads the end of the stream only after a hang-up.
    ssize_t got = recv(caller, &byte, 1, MSG_DONTWAIT);
    if (hang_up) {
      EXPECT_EQ(got, 0);
    } else {
      EXPECT_EQ(got, -1);
      EXPECT_EQ(errno, EAGAIN);
      EXPECT_EQ(send(host, "s", 1, MSG_NOSIGNAL), 1);
    }
    close(host);
    close(caller);
    NextCall();
  }
}

// What the caller's end `fd` receives, up to `count` bytes or the end of the
// stream within the wait; `n` is the last recv's result.
std::string ReceiveFrom(int fd, std::size_t count, ssize_t& n) {
  std::string received;
  char chunk[64];
  n = -1;
  pollfd entry{fd, POLLIN, 0};
  while (received.size() < count && poll(&entry, 1, kWaitMs) > 0 &&
         (n = recv(fd, chunk, std::min(sizeof chunk, count - received.size()), 0)) > 0) {
    received.append(chunk, static_cast<std::size_t>(n));
  }
  return received;
}

// Over TCP the hang-up waits until the host relaying the pty has passed the
// last screen on, so it reaches the caller before the connection goes: the
// caller's end has acknowledged at least what the line was given, and no
// more comes for a quiet while (the host adds bytes of its own, here a CR
// before each LF, so the count alone is reached before the last piece). A
// host that never relays it holds the hang-up up no longer than the drain
// limit (shortened for that case; the others end well within the default).
TEST_F(PtyLineTest, HangupSocketIsShutDownAfterTheHostRelayedTheLastScreen) {
  enum class Relay { kAtOnce, kInPiecesAddingCrs, kNever };
  struct Case {
    const char* name;
    Relay relay;
    std::string text, received;
    std::chrono::milliseconds limit;
    double within;
  };
  constexpr auto kDefault = SerialLine::kDefaultDrainLimit;
  const std::vector<Case> cases = {
      {"host relays", Relay::kAtOnce, "Kicking you!", "Kicking you!", kDefault, 1.0},
      {"host relays in pieces", Relay::kInPiecesAddingCrs, "Kicking\nyou\noff!\n",
       "Kicking\r\nyou\r\noff!\r\n", kDefault, 1.5},
      {"host never relays", Relay::kNever, "Kicking you!", "", std::chrono::milliseconds(300),
       1.3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [host, caller] = LoopbackConnection();
    ASSERT_GE(host, 0);
    LinkHangupSocket(host);
    SerialLine line(dir_.path());
    line.SetDrainLimit(c.limit);
    Open(line);
    std::thread relay;
    if (c.relay != Relay::kNever) {
      relay = std::thread([&, host = host] {
        std::string passed = WithCrBeforeLf(ReadMaster(c.text.size()));
        // The first piece alone holds as many bytes as the line wrote.
        std::size_t first = c.relay == Relay::kAtOnce ? passed.size() : c.text.size();
        send(host, passed.data(), first, MSG_NOSIGNAL);
        if (first == passed.size()) return;
        poll(nullptr, 0, kQuietMs);
        send(host, passed.data() + first, passed.size() - first, MSG_NOSIGNAL);
      });
    }
    line.SendText(c.text);
    auto start = steady_clock::now();
    line.SetDtr(0);
    double took = SecondsSince(start);
    if (relay.joinable()) relay.join();

    ssize_t n = -1;
    std::string received = ReceiveFrom(caller, SIZE_MAX, n);
    EXPECT_EQ(n, 0) << "the caller's end reads the end of the stream";
    EXPECT_EQ(received, c.received);
    EXPECT_LT(took, c.within);
    line.ClosePort();
    close(host);
    close(caller);
    NextCall();
  }
}

// A host that relays the pty may stop the moment the door lets go of the
// line (it ends), so closing the line waits for it to pass the last screen
// on: over the caller's TCP connection kept in the door until that has taken
// it, and without one (nothing tells) for a quiet while after the last
// write. Here the host picks the screen up a moment late, and not at all once
// the line was given back.
TEST_F(PtyLineTest, ClosingWaitsForARelayingHostToPassTheLastScreenOn) {
  for (bool connection : {false, true}) {
    SCOPED_TRACE(connection ? "caller's connection kept" : "pty alone");
    auto [host, caller] = LoopbackConnection();
    ASSERT_GE(host, 0);
    LinkHangupSocket(connection ? host : -1);
    SerialLine line(dir_.path());
    Open(line);
    std::atomic<bool> given_back{false};
    std::string relayed;
    std::thread relay([&, host = host] {
      poll(nullptr, 0, kQuietMs);
      if (given_back) return;
      relayed = ReadMaster(5);
      if (connection) send(host, relayed.data(), relayed.size(), MSG_NOSIGNAL);
    });
    line.SendText("bye\r\n");
    auto start = steady_clock::now();
    line.ClosePort();
    double took = SecondsSince(start);
    given_back = true;
    relay.join();

    EXPECT_EQ(relayed, "bye\r\n") << "the host found the line given back";
    EXPECT_LT(took, 1.5);
    if (connection) {
      ssize_t n = -1;
      EXPECT_EQ(ReceiveFrom(caller, 5, n), "bye\r\n");
      EXPECT_EQ(send(host, "s", 1, MSG_NOSIGNAL), 1) << "the caller stays connected";
    }
    close(host);
    close(caller);
    NextCall();
  }
}

// Nothing written, nothing to wait for: a line given back at once (the quiet
// ending) or hung up without a screen closes without a linger.
TEST_F(PtyLineTest, ALineThatWroteNothingClosesWithoutWaiting) {
  for (bool hang_up : {false, true}) {
    SCOPED_TRACE(hang_up ? "hung up" : "given back");
    SerialLine line(dir_.path());
    Open(line);
    auto start = steady_clock::now();
    if (hang_up) line.SetDtr(0);
    line.ClosePort();
    EXPECT_LT(SecondsSince(start), platform::kRelayQuiet.count() / 2000.0);
  }
}

TEST_F(PtyLineTest, CrashRestoreGivesTheSettingsBackButKeepsAHangUp) {
  termios before = MasterTermios();
  SerialLine line(dir_.path());
  Open(line);
  platform::RestoreTerminals();
  EXPECT_EQ(MasterTermios().c_lflag, before.c_lflag);
  line.SetDtr(0);
  platform::RestoreTerminals();
  termios after = MasterTermios();
  EXPECT_EQ(cfgetospeed(&after), B0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
}

TEST_F(PtyLineTest, ALineThatCannotBeOpenedIsARunTimeFailure) {
  dir_.Write("plain.txt", "not a line");
  std::filesystem::create_directories(dir_.path() / "folder");
  const std::vector<std::filesystem::path> targets = {
      "/nonexistent/ttyX", dir_.path() / "plain.txt", dir_.path() / "folder"};
  for (const auto& target : targets) {
    SCOPED_TRACE(target.string());
    std::filesystem::remove(dir_.path() / "dosdevices" / "com2");
    Link("dosdevices/com2", target.string());
    SerialLine line(dir_.path());
    EXPECT_THROW(Open(line), platform::RunTimeFailure);
    EXPECT_FALSE(line.IsOpen());
    EXPECT_EQ(line.Descriptor(), -1);
  }
  for (std::int16_t port : {5, -1}) {
    SerialLine line(dir_.path());
    std::int16_t status = 0;
    EXPECT_THROW(line.OpenPort(port, status, 8, 0, 2400, 0, 0), platform::RunTimeFailure);
    EXPECT_FALSE(line.IsOpen());
  }
}

TEST_F(PtyLineTest, PortZeroIsNoLine) {
  termios before = MasterTermios();
  SerialLine line(dir_.path());
  std::int16_t status = 0;
  line.OpenPort(0, status, 8, 0, 2400, 0, 0);
  line.SetCarrierAction(1);
  line.SendText("nobody");
  line.FlushSome();
  line.SetDtr(0);
  EXPECT_FALSE(line.IsOpen());
  EXPECT_EQ(line.ByteWaiting(), 0);
  EXPECT_EQ(line.CarrierLost(), 0);
  EXPECT_FALSE(line.OutputPending());
  EXPECT_EQ(line.Descriptor(), -1);
  EXPECT_EQ(line.DriverText(), "Linux line driver 1.0: no line");
  line.MarkCarrierLost();
  EXPECT_EQ(line.CarrierLost(), 0);
  line.ClosePort();
  EXPECT_TRUE(MasterQuiet());
  EXPECT_EQ(MasterTermios().c_lflag, before.c_lflag);
}

TEST_F(PtyLineTest, EntriesAreFoundWhateverTheirCase) {
  std::filesystem::remove_all(dir_.path() / "dosdevices");
  Link("DOSDEVICES/COM2", slave_);
  SerialLine line(dir_.path());
  Open(line);
  EXPECT_EQ(line.Kind(), LineKind::kPseudoTerminal);
  line.SendText("found");
  line.FlushSome();
  EXPECT_EQ(ReadMaster(5), "found");
}

// A descriptor link that leads to a terminal opens that terminal afresh.
TEST_F(PtyLineTest, DescriptorLinkToATerminalOpensIt) {
  int slave = open(slave_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  std::filesystem::remove(dir_.path() / "dosdevices" / "com2");
  Link("dosdevices/com2", "/proc/self/fd/" + std::to_string(slave));
  {
    SerialLine line(dir_.path());
    Open(line);
    EXPECT_EQ(line.Kind(), LineKind::kPseudoTerminal);
    EXPECT_NE(line.Descriptor(), slave);
    EXPECT_TRUE(platform::SameDevice(line.Descriptor(), slave));
  }
  close(slave);
}

TEST_F(PtyLineTest, SameDeviceComparesDevicesAndFiles) {
  int slave_a = open(slave_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  int slave_b = open(slave_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  dir_.Write("one", "1");
  dir_.Write("two", "2");
  int file_a = open((dir_.path() / "one").c_str(), O_RDONLY | O_CLOEXEC);
  int file_b = open((dir_.path() / "one").c_str(), O_RDONLY | O_CLOEXEC);
  int other = open((dir_.path() / "two").c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_TRUE(platform::SameDevice(slave_a, slave_b));
  EXPECT_FALSE(platform::SameDevice(slave_a, Master()));
  EXPECT_TRUE(platform::SameDevice(file_a, file_b));
  EXPECT_FALSE(platform::SameDevice(file_a, other));
  EXPECT_FALSE(platform::SameDevice(slave_a, file_a));
  EXPECT_FALSE(platform::SameDevice(slave_a, -1));
  for (int fd : {slave_a, slave_b, file_a, file_b, other}) close(fd);
}

}  // namespace
