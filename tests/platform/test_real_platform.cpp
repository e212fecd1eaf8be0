// The real services a door runs on, with pseudo-terminals standing in for the
// operator's terminal and for the caller's line.

#include "platform/process/real_platform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "fakes/fake_platform.h"

#include "line_test_support.h"

namespace {

using namespace line_test;

// One pseudo-terminal: the test holds the master, the door the slave.
struct Pty {
  Pty() {
    EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    char name[128] = {};
    EXPECT_EQ(ttyname_r(slave, name, sizeof name), 0);
    path = name;
  }
  ~Pty() {
    close(slave);
    close(master);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  // True while the terminal is in the raw mode of a console or a line.
  bool Raw() const {
    termios t{};
    EXPECT_EQ(tcgetattr(slave, &t), 0);
    return (t.c_lflag & ICANON) == 0;
  }

  int master = -1;
  int slave = -1;
  std::string path;
};

class RealPlatformTest : public testing::Test {
 protected:
  void SetUp() override { alarm(kGuardSeconds); }
  void TearDown() override { alarm(0); }

  void LinkCom2(const std::string& target) {
    std::filesystem::create_directories(node_.path() / "dosdevices");
    std::filesystem::create_symlink(target, node_.path() / "dosdevices" / "com2");
  }
  static void Open(platform::Services& io, std::int16_t port, std::int16_t handshake = 0) {
    std::int16_t status = 0;
    io.line.OpenPort(port, status, 8, 0, 2400, handshake, 0);
    io.line.SetCarrierAction(1);
  }

  fakes::TempDir node_;
  Pty operator_;
};

// The operator's terminal is left alone until the line is open, then becomes
// the console, and is given back by Finish; port 0 (a local call) too.
TEST_F(RealPlatformTest, TakesTheOperatorsTerminalOnceTheLineIsOpen) {
  Pty caller;
  LinkCom2(caller.path);
  for (std::int16_t port : {2, 0}) {
    SCOPED_TRACE(testing::Message() << "port " << port);
    platform::RealPlatform real(node_.path(), operator_.slave, operator_.slave);
    platform::Services& io = real.Services();
    EXPECT_FALSE(operator_.Raw());
    Open(io, port);
    EXPECT_TRUE(operator_.Raw());
    EXPECT_FALSE(io.console.Headless());
    EXPECT_EQ(io.line.IsOpen(), port != 0);
    if (port != 0) io.line.ClosePort();
    real.Finish();
    EXPECT_FALSE(operator_.Raw());
  }
}

// How many descriptors the test process has open.
int OpenDescriptors() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

// Finish lets go of every descriptor the platform took (the operator's
// terminal's own, the watches', a line the door left open), so that what the
// program does after the call (its line in the system log) has them under a
// tight open-file limit; and it takes the operator's terminal no more.
TEST_F(RealPlatformTest, FinishLetsGoOfEveryDescriptor) {
  Pty caller;
  LinkCom2(caller.path);
  const int before = OpenDescriptors();
  platform::RealPlatform real(node_.path(), operator_.slave, operator_.slave);
  platform::Services& io = real.Services();
  Open(io, 2);
  ASSERT_TRUE(operator_.Raw());
  ASSERT_GT(OpenDescriptors(), before);
  real.Finish();
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_FALSE(io.line.IsOpen());
  EXPECT_FALSE(operator_.Raw());
  Open(io, 0);
  EXPECT_FALSE(operator_.Raw());
  EXPECT_EQ(io.console.Keys().Descriptor(), -1);
}

// A host that hands the door its own terminal as the caller's line: the
// console stays headless, and closing the line gives the terminal back as
// it was, not in the raw mode a second owner would have left.
TEST_F(RealPlatformTest, StaysHeadlessWhenTheOperatorsTerminalIsTheLine) {
  LinkCom2("/proc/self/fd/" + std::to_string(operator_.slave));
  platform::RealPlatform real(node_.path(), operator_.slave, operator_.slave);
  platform::Services& io = real.Services();
  Open(io, 2);
  EXPECT_TRUE(io.console.Headless());
  EXPECT_EQ(io.console.Keys().Descriptor(), -1);
  EXPECT_TRUE(operator_.Raw());
  io.line.ClosePort();
  real.Finish();
  EXPECT_FALSE(operator_.Raw());
}

// A hang-up signal ends the line's own wait for room in a full queue on a
// stalled line, as it ends every other wait.
TEST_F(RealPlatformTest, HangUpSignalEndsTheLinesOwnWaits) {
  Pty caller;
  LinkCom2(caller.path);
  platform::RealPlatform real(node_.path(), operator_.slave, operator_.slave);
  platform::Services& io = real.Services();
  Open(io, 2, 1);
  ASSERT_EQ(write(caller.master, "\x13", 1), 1);
  EXPECT_EQ(io.line.ByteWaiting(), 0);
  ASSERT_EQ(raise(SIGHUP), 0);
  auto start = std::chrono::steady_clock::now();
  io.line.SendText(std::string(200 * 1024, 'x'));
  EXPECT_LT(SecondsSince(start), 1.0);
  EXPECT_EQ(io.line.CarrierLost(), 1);
  EXPECT_FALSE(io.line.OutputPending());
  io.line.ClosePort();
}

}  // namespace
