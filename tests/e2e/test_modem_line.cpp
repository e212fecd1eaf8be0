// The real door on a modem: the caller's pseudo-terminal made a serial port
// with modem lines by the preload library in tests/modem_shim, reached by
// dosdevices/com2 -> com1 -> the device. The test drives DCD and CTS, reads
// back DTR and RTS, and checks the door's modem-line calls in order.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "e2e/exit_checks.h"
#include "e2e/harness.h"
#include "modem_shim/modem_line.h"

namespace {

using e2e::CallSetup;
using e2e::DoorRun;
using e2e::Millis;
using e2e::NodeDir;
using modem_shim::ModemCall;
using modem_shim::ModemLine;

constexpr std::string_view kAccountPrompt = "Account Number:";
constexpr std::string_view kPasswordPrompt = "What is your Password:";
constexpr std::string_view kQuestion = "Do you want to leave a message to SYSOP (Y/n)";
constexpr std::string_view kInstructions = "<ENTER> on blank line to quit";
constexpr std::string_view kClearScreen = "\x1b[2J\x1b[H";
constexpr std::uint32_t kDtrRts = TIOCM_DTR | TIOCM_RTS;
constexpr std::int64_t kNsPerMs = 1'000'000;
// The door looks at DCD at least this often while it waits...
constexpr std::int64_t kCadenceMs = 250;
// ...and may be inside one such wait when the carrier goes.
constexpr std::int64_t kNoticeWithinMs = kCadenceMs + kCadenceMs;
constexpr Millis kEndWithin{2000};

std::vector<ModemCall> Only(const std::vector<ModemCall>& calls, std::uint32_t op) {
  std::vector<ModemCall> some;
  std::copy_if(calls.begin(), calls.end(), std::back_inserter(some),
               [op](const ModemCall& c) { return c.op == op; });
  return some;
}

// Index of the first call at or after `from` of kind `op`; calls.size() when none.
std::size_t Find(const std::vector<ModemCall>& calls, std::uint32_t op, std::size_t from = 0) {
  for (std::size_t i = from; i < calls.size(); ++i) {
    if (calls[i].op == op) return i;
  }
  return calls.size();
}

// The first TIOCMGET after `since` that found DCD low: when the door noticed.
std::optional<ModemCall> Noticed(const std::vector<ModemCall>& calls, std::int64_t since) {
  for (const ModemCall& c : calls) {
    if (c.op == modem_shim::kGet && c.monotonic_ns >= since && (c.lines & TIOCM_CD) == 0) {
      return c;
    }
  }
  return std::nullopt;
}

// A modem port as a host leaves it for the door: hang up on last close
// (HUPCL) and DCD watched by the kernel (CLOCAL off).
void MakeModemPort(const std::filesystem::path& device) {
  int fd = open(device.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  termios t{};
  ASSERT_EQ(tcgetattr(fd, &t), 0);
  t.c_cflag |= HUPCL;
  t.c_cflag &= ~CLOCAL;
  ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0);
  close(fd);
}

// A call whose line is the modem `line`: dosdevices/com2 -> com1 -> the
// caller's pseudo-terminal, with the library in the door's environment
// (`environment` holds it until the door has started).
CallSetup OnModem(ModemLine& line, std::unique_ptr<modem_shim::ShimEnvironment>& environment,
                  CallSetup setup = {}) {
  auto more = setup.prepare;
  setup.prepare = [&line, &environment, more](NodeDir& node) {
    if (more) more(node);
    const auto dev = node.Path() / "dosdevices";
    const auto device = std::filesystem::read_symlink(dev / "com2");
    std::filesystem::remove(dev / "com2");
    std::filesystem::create_symlink(device, dev / "com1");
    std::filesystem::create_symlink("com1", dev / "com2");
    MakeModemPort(device);
    environment = std::make_unique<modem_shim::ShimEnvironment>(line, device.string());
  };
  return setup;
}

// Each test's modem: DCD, CTS and DSR up, DTR and RTS raised by the host.
class Modem : public testing::Test {
 protected:
  std::unique_ptr<DoorRun> Start(CallSetup setup = {}) {
    std::unique_ptr<modem_shim::ShimEnvironment> environment;
    auto door = std::make_unique<DoorRun>(OnModem(line_, environment, std::move(setup)));
    return door;
  }

  // The calls from the restore on: the last tcsetattr and what follows.
  std::vector<ModemCall> Restore() const {
    std::vector<ModemCall> calls = line_.Calls();
    auto last = std::find_if(calls.rbegin(), calls.rend(),
                             [](const ModemCall& c) { return c.op == modem_shim::kSetAttr; });
    if (last == calls.rend()) return {};
    return std::vector<ModemCall>(std::prev(last.base()), calls.end());
  }

  // The restore is tcsetattr with the settings found, then TIOCMSET with
  // DTR and RTS as `lines`, then close; nothing else.
  void ExpectRestore(const termios& found, std::uint32_t lines) const {
    std::vector<ModemCall> restore = Restore();
    ASSERT_EQ(restore.size(), 3U) << line_.LogText();
    EXPECT_EQ(restore[0].cflag, found.c_cflag) << line_.LogText();
    EXPECT_NE(restore[0].arg, static_cast<std::uint32_t>(B0));
    EXPECT_EQ(restore[1].op, modem_shim::kSet);
    EXPECT_EQ(restore[1].arg & kDtrRts, lines) << modem_shim::LineNames(restore[1].arg);
    EXPECT_EQ(restore[2].op, modem_shim::kClose);
  }

  ModemLine line_;
};

// A port found with DTR and RTS low: the door raises both once it has set
// the line up, keeps CLOCAL set while it holds the port, and gives all of it
// back as found.
TEST(ModemOpen, RaisesDtrAndRtsAndKeepsClocalWhileHoldingThePort) {
  ModemLine line(0);
  std::unique_ptr<modem_shim::ShimEnvironment> environment;
  DoorRun door(OnModem(line, environment));
  environment.reset();
  ASSERT_EQ(door.LineSettingsBefore().c_cflag & CLOCAL, 0U);

  ASSERT_TRUE(door.WaitForText(kAccountPrompt)) << door.CallerScreen().Text();
  EXPECT_EQ(line.Driven(), kDtrRts);
  EXPECT_NE(door.CallerLine().Settings().c_cflag & CLOCAL, 0U);
  std::vector<ModemCall> calls = line.Calls();
  std::size_t configured = Find(calls, modem_shim::kSetAttr);
  std::size_t raised = Find(calls, modem_shim::kBis);
  ASSERT_LT(raised, calls.size()) << line.LogText();
  EXPECT_LT(configured, raised) << line.LogText();
  EXPECT_EQ(calls[raised].arg, kDtrRts);

  door.Send("1234\r");
  ASSERT_TRUE(door.WaitForText(kPasswordPrompt));
  door.Send("secret99\r");
  e2e::ExpectExited(door, e2e::kCallerGoesOn);
  calls = line.Calls();
  // Every setting but the restore keeps CLOCAL.
  std::vector<ModemCall> settings = Only(calls, modem_shim::kSetAttr);
  ASSERT_GE(settings.size(), 2U);
  for (std::size_t i = 0; i + 1 < settings.size(); ++i) {
    EXPECT_NE(settings[i].cflag & CLOCAL, 0U) << line.LogText();
  }
  EXPECT_EQ(settings.back().cflag & CLOCAL, 0U);
  EXPECT_EQ(line.Driven(), 0U);
  EXPECT_TRUE(e2e::SameSettings(door.CallerLine().Settings(), door.LineSettingsBefore()));
}

// While the door waits at a prompt it looks at DCD once every 250 ms: never
// busier, and never so seldom that a hang-up waits.
TEST_F(Modem, LooksAtDcdFourTimesASecondWhileWaiting) {
  auto door = Start();
  ASSERT_TRUE(door->WaitForText(kAccountPrompt));
  const std::int64_t from = modem_shim::MonotonicNow();
  door->WaitUntil([] { return false; }, Millis(3000));
  const std::int64_t to = modem_shim::MonotonicNow();
  std::vector<std::int64_t> times;
  for (const ModemCall& c : Only(line_.Calls(), modem_shim::kGet)) {
    if (c.monotonic_ns >= from && c.monotonic_ns < to) times.push_back(c.monotonic_ns);
  }
  EXPECT_GE(times.size(), 10U);
  EXPECT_LE(times.size(), 13U);
  for (std::size_t i = 1; i < times.size(); ++i) {
    std::int64_t gap_ms = (times[i] - times[i - 1]) / kNsPerMs;
    EXPECT_GE(gap_ms, kCadenceMs - 10) << "poll " << i;
    EXPECT_LE(gap_ms, kNoticeWithinMs) << "poll " << i;
  }
}

// Where the carrier goes, and what the message file holds afterwards.
struct Drop {
  const char* name;
  // Brings the call to the point of the drop; returns when the drop came
  // (the test drops it, or the modem does by itself in the middle of output).
  std::function<std::int64_t(DoorRun&, ModemLine&)> reach;
  std::optional<std::string> message;
};

class CarrierDrop : public Modem, public testing::WithParamInterface<Drop> {};

// The door notices within one cadence plus one wait, prints nothing after
// it noticed, throws away what the port still holds (tcflush TCOFLUSH before
// the restore), hangs up as a rejection does, and ends; the line is given
// back with the settings found and DTR low.
TEST_P(CarrierDrop, IsNoticedFlushedAndEndsTheCall) {
  auto door = Start();
  const std::int64_t dropped = GetParam().reach(*door, line_);
  ASSERT_NE(dropped, 0);
  e2e::ExpectExited(*door, e2e::kRejected, kEndWithin);

  std::vector<ModemCall> calls = line_.Calls();
  std::optional<ModemCall> noticed = Noticed(calls, dropped);
  ASSERT_TRUE(noticed.has_value()) << line_.LogText();
  EXPECT_LE((noticed->monotonic_ns - dropped) / kNsPerMs, kNoticeWithinMs);
  // What a rejection sends straight to the line, not as printed text: its
  // clearing of the screen may still go to the modem; nothing printed does.
  EXPECT_LE(calls.back().written - noticed->written, kClearScreen.size()) << line_.LogText();
  std::size_t flush = Find(calls, modem_shim::kFlush);
  ASSERT_LT(flush, calls.size()) << line_.LogText();
  EXPECT_EQ(calls[flush].arg, static_cast<std::uint32_t>(TCOFLUSH));
  EXPECT_GE(calls[flush].monotonic_ns, noticed->monotonic_ns);
  std::vector<ModemCall> restore = Restore();
  ASSERT_FALSE(restore.empty());
  EXPECT_LT(calls[flush].monotonic_ns, restore[0].monotonic_ns);
  ExpectRestore(door->LineSettingsBefore(), TIOCM_RTS);
  EXPECT_EQ(line_.Driven(), static_cast<std::uint32_t>(TIOCM_RTS));
  EXPECT_TRUE(e2e::SameSettings(door->CallerLine().Settings(), door->LineSettingsBefore()));
  EXPECT_EQ(door->Node().ReadMessageFile(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Points, CarrierDrop,
    testing::Values(
        Drop{"AtTheAccountPrompt",
             [](DoorRun& door, ModemLine& line) -> std::int64_t {
               if (!door.WaitForText(kAccountPrompt)) return 0;
               return line.Lower(TIOCM_CD);
             },
             std::nullopt},
        Drop{"InTheMiddleOfAMessageLine",
             [](DoorRun& door, ModemLine& line) -> std::int64_t {
               if (!door.WaitForText(kAccountPrompt)) return 0;
               door.Send("9999\r");
               if (!door.WaitForText(kQuestion)) return 0;
               door.Send("y");
               if (!door.WaitForText(kInstructions)) return 0;
               door.Send("half a li");
               if (!door.WaitForText("half a li")) return 0;
               return line.Lower(TIOCM_CD);
             },
             "half a li\r\n\r\n"},
        // The modem loses the call 20 bytes into the rejection screen.
        Drop{"DuringTheRejectionScreen",
             [](DoorRun& door, ModemLine& line) -> std::int64_t {
               if (!door.WaitForText(kAccountPrompt)) return 0;
               door.Send("9999");
               if (!door.WaitForText("9999")) return 0;
               line.CutAfter(line.Written() + 20);
               door.Send("\r");
               if (!door.WaitUntil([&] { return line.CutTime().has_value(); })) return 0;
               return *line.CutTime();
             },
             std::nullopt}),
    [](const testing::TestParamInfo<Drop>& info) { return info.param.name; });

}  // namespace
