// The real door on a modem: the caller's pseudo-terminal made a serial port
// with modem lines by the preload library in tests/modem_shim, reached by
// dosdevices/com2 -> com1 -> the device. The test drives DCD and CTS, reads
// back DTR and RTS, and checks the door's modem-line calls in order.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "e2e/door_clock.h"
#include "e2e/door_texts.h"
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
using modem_shim::PollCall;
using namespace e2e::door_texts;

constexpr std::string_view kClearScreen = "\x1b[2J\x1b[H";
constexpr std::uint32_t kDtrRts = TIOCM_DTR | TIOCM_RTS;
constexpr std::int64_t kNsPerMs = 1'000'000;
// The door looks at DCD at least this often while it waits.
constexpr std::int64_t kCadenceMs = 250;
// What a poll's timeout and the clock's reading may differ by.
constexpr std::int64_t kSlackMs = 10;
// Writing out before a hang-up gives up after this long.
constexpr std::int64_t kWriteOutLimitMs = 2000;
// A door still running after this long hangs. Only a fault reaches it,
// however loaded the machine; how long the door waited is judged from the
// sleeps it asked for, which a late wake-up does not change.
constexpr Millis kHangsAfter{30000};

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

// Index of the first TIOCMGET after `since` that found DCD low, when the door
// noticed; calls.size() when none.
std::size_t Noticed(const std::vector<ModemCall>& calls, std::int64_t since) {
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const ModemCall& c = calls[i];
    if (c.op == modem_shim::kGet && c.monotonic_ns >= since && (c.lines & TIOCM_CD) == 0) {
      return i;
    }
  }
  return calls.size();
}

// The door's waits (its polls of the device, and plain sleeps) that began at
// or after `since` and before the modem-line call with index `before`.
std::vector<PollCall> WaitsBetween(const std::vector<PollCall>& waits, std::int64_t since,
                                   std::size_t before) {
  std::vector<PollCall> some;
  std::copy_if(waits.begin(), waits.end(), std::back_inserter(some), [&](const PollCall& w) {
    return w.monotonic_ns >= since && w.calls <= before;
  });
  return some;
}

// The door's waits that began after the modem-line call with index `after`.
std::vector<PollCall> WaitsAfter(const std::vector<PollCall>& waits, std::size_t after) {
  std::vector<PollCall> some;
  std::copy_if(waits.begin(), waits.end(), std::back_inserter(some),
               [&](const PollCall& w) { return w.calls > after; });
  return some;
}

// How long `waits` asked to sleep in all.
std::int64_t AskedMs(const std::vector<PollCall>& waits) {
  std::int64_t sum = 0;
  for (const PollCall& w : waits) sum += std::max(w.timeout_ms, 0);
  return sum;
}

// Indices of the looks at DCD (TIOCMGET) from call `first` up to, not
// including, call `end`.
std::vector<std::size_t> LooksAtDcd(const std::vector<ModemCall>& calls, std::size_t first,
                                    std::size_t end) {
  std::vector<std::size_t> looks;
  for (std::size_t i = first; i < std::min(end, calls.size()); ++i) {
    if (calls[i].op == modem_shim::kGet) looks.push_back(i);
  }
  return looks;
}

// The modem-line calls and the door's waits in the order they came, from
// `since` on, with milliseconds since then: what a failure shows.
std::string CallsAndWaits(const ModemLine& line, std::int64_t since) {
  std::vector<ModemCall> calls = line.Calls();
  std::vector<PollCall> waits = line.Polls();
  auto at = [since](std::int64_t ns) { return " @" + std::to_string((ns - since) / kNsPerMs); };
  std::string text;
  std::size_t w = 0;
  for (std::size_t i = 0; i <= calls.size(); ++i) {
    for (; w < waits.size() && waits[w].calls <= i; ++w) {
      if (waits[w].monotonic_ns < since) continue;
      text += (waits[w].events == 0 ? "  sleep " : "  poll ") +
              std::to_string(waits[w].timeout_ms) + " ms" + at(waits[w].monotonic_ns) + "\n";
    }
    if (i < calls.size() && calls[i].monotonic_ns >= since) {
      text += modem_shim::Describe(calls[i]) + at(calls[i].monotonic_ns) + "\n";
    }
  }
  return text;
}

// Waits until `done` holds, for something that happens on the modem rather
// than on the caller's line: the door's screen is read in short slices
// meanwhile. False at the deadline.
bool WaitOnModem(DoorRun& door, const std::function<bool()>& done,
                 Millis timeout = e2e::kDefaultTimeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline || !door.Running()) return done();
    door.WaitUntil([] { return false; }, Millis(10));
  }
  return true;
}

// A modem port as a host leaves it for the door: DCD watched by the kernel
// (CLOCAL off), and as a rule hang up on last close (HUPCL).
void MakeModemPort(const std::filesystem::path& device, bool hupcl) {
  int fd = open(device.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  termios t{};
  ASSERT_EQ(tcgetattr(fd, &t), 0);
  t.c_cflag &= ~(CLOCAL | HUPCL);
  if (hupcl) t.c_cflag |= HUPCL;
  ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0);
  close(fd);
}

// A call whose line is the modem `line`: dosdevices/com2 -> com1 -> the
// caller's pseudo-terminal, with the library in the door's environment
// (`environment` holds it until the door has started), and the clock
// preload after it when the door's clock is `clock`.
CallSetup OnModem(ModemLine& line, std::unique_ptr<modem_shim::ShimEnvironment>& environment,
                  CallSetup setup = {}, bool hupcl = true,
                  const e2e::DoorClock* clock = nullptr) {
  auto more = setup.prepare;
  setup.prepare = [&line, &environment, more, hupcl, clock](NodeDir& node) {
    if (more) more(node);
    const auto dev = node.Path() / "dosdevices";
    const auto device = std::filesystem::read_symlink(dev / "com2");
    std::filesystem::remove(dev / "com2");
    std::filesystem::create_symlink(device, dev / "com1");
    std::filesystem::create_symlink("com1", dev / "com2");
    MakeModemPort(device, hupcl);
    environment = std::make_unique<modem_shim::ShimEnvironment>(line, device.string());
    if (clock) environment->AlsoPreload(CLOCK_AHEAD_LIBRARY, clock->Variable());
  };
  return setup;
}

// Each test's modem: DCD, CTS and DSR up, DTR and RTS raised by the host.
class Modem : public testing::Test {
 protected:
  std::unique_ptr<DoorRun> Start(CallSetup setup = {}, bool hupcl = true,
                                 const e2e::DoorClock* clock = nullptr) {
    std::unique_ptr<modem_shim::ShimEnvironment> environment;
    return std::make_unique<DoorRun>(OnModem(line_, environment, std::move(setup), hupcl, clock));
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
// so seldom that a hang-up waits, as each wait asks to sleep no longer and is
// followed by one look; and never busier, as the looks are never closer
// together (a loaded machine only spreads them). The door's clock starts at
// 12:00:05, so no minute change (which wakes a wait of its own, and reads DCD
// there too) falls into the waits looked at.
TEST_F(Modem, LooksAtDcdFourTimesASecondWhileWaiting) {
  constexpr std::size_t kWaits = 10;
  e2e::DoorClock clock(12 * 3600 + 5);
  auto door = Start({}, true, &clock);
  ASSERT_TRUE(door->WaitForText(kAccountPrompt));
  const std::int64_t from = modem_shim::MonotonicNow();
  auto waits = [&] { return WaitsBetween(line_.Polls(), from, line_.Calls().size()); };
  ASSERT_TRUE(WaitOnModem(*door, [&] { return waits().size() > kWaits; }, kHangsAfter));
  std::vector<PollCall> measured = waits();
  std::vector<ModemCall> calls = line_.Calls();
  std::optional<std::int64_t> last_look;
  for (std::size_t i = 0; i < kWaits; ++i) {
    SCOPED_TRACE("wait " + std::to_string(i));
    EXPECT_GE(measured[i].timeout_ms, kCadenceMs - kSlackMs) << CallsAndWaits(line_, from);
    EXPECT_LE(measured[i].timeout_ms, kCadenceMs) << CallsAndWaits(line_, from);
    std::vector<std::size_t> looks = LooksAtDcd(calls, measured[i].calls, measured[i + 1].calls);
    ASSERT_EQ(looks.size(), 1U) << CallsAndWaits(line_, from);
    std::int64_t look = calls[looks[0]].monotonic_ns;
    if (last_look) {
      EXPECT_GE((look - *last_look) / kNsPerMs, kCadenceMs - kSlackMs) << CallsAndWaits(line_, from);
    }
    last_look = look;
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

void PrintTo(const Drop& drop, std::ostream* out) { *out << drop.name; }

class CarrierDrop : public Modem, public testing::WithParamInterface<Drop> {};

// The door notices the drop within its cadence and waits on the line no
// more after it (judged from the waits it asked for).
void ExpectNoticedAtOnce(const ModemLine& line, std::int64_t dropped, std::size_t noticed) {
  std::vector<PollCall> waits = line.Polls();
  // It may be inside a wait when the carrier goes, or begin one just then,
  // and no more: the look after that wait notices. Neither is longer than
  // the cadence.
  std::vector<PollCall> before = WaitsBetween(waits, dropped, noticed);
  EXPECT_LE(before.size(), 1U) << CallsAndWaits(line, dropped);
  auto in_progress = std::find_if(waits.rbegin(), waits.rend(),
                                  [&](const PollCall& w) { return w.monotonic_ns < dropped; });
  if (in_progress != waits.rend()) before.push_back(*in_progress);
  for (const PollCall& w : before) EXPECT_LE(w.timeout_ms, kCadenceMs) << CallsAndWaits(line, dropped);
  // Nothing is written out to a line whose carrier is gone.
  EXPECT_TRUE(WaitsAfter(waits, noticed).empty()) << CallsAndWaits(line, dropped);
}

// The door notices at its next look at DCD, prints nothing after it noticed,
// throws away what the port still holds (tcflush TCOFLUSH before the
// restore), hangs up as a rejection does without waiting on the line, and
// ends; the line is given back with the settings found and DTR low.
TEST_P(CarrierDrop, IsNoticedFlushedAndEndsTheCall) {
  auto door = Start();
  const std::int64_t dropped = GetParam().reach(*door, line_);
  ASSERT_NE(dropped, 0);
  e2e::ExpectExited(*door, e2e::kRejected, kHangsAfter);

  std::vector<ModemCall> calls = line_.Calls();
  std::size_t noticed = Noticed(calls, dropped);
  ASSERT_LT(noticed, calls.size()) << line_.LogText();
  ExpectNoticedAtOnce(line_, dropped, noticed);
  // What a rejection sends straight to the line, not as printed text: its
  // clearing of the screen may still go to the modem; nothing printed does.
  EXPECT_LE(calls.back().written - calls[noticed].written, kClearScreen.size()) << line_.LogText();
  std::size_t flush = Find(calls, modem_shim::kFlush);
  ASSERT_LT(flush, calls.size()) << line_.LogText();
  EXPECT_EQ(calls[flush].arg, static_cast<std::uint32_t>(TCOFLUSH));
  EXPECT_GT(flush, noticed);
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
               if (!WaitOnModem(door, [&] { return line.CutTime().has_value(); })) return 0;
               return *line.CutTime();
             },
             std::nullopt}),
    [](const testing::TestParamInfo<Drop>& info) { return info.param.name; });

// A rejected caller hears the whole farewell before DTR drops; then the
// settings found come back, then the modem lines with DTR still low, so the
// modem stays on hook.
TEST_F(Modem, RejectionDropsDtrAfterTheFarewellAndKeepsItLow) {
  auto door = Start();
  ASSERT_TRUE(door->WaitForText(kAccountPrompt));
  door->Send("9999\r");
  ASSERT_TRUE(door->WaitForText(kQuestion));
  door->Send("n");
  e2e::ExpectExited(*door, e2e::kRejected);
  std::cout << "Modem-line calls of a rejection:\n" << line_.LogText();

  std::vector<ModemCall> calls = line_.Calls();
  std::size_t hang_up = Find(calls, modem_shim::kBic);
  ASSERT_LT(hang_up, calls.size()) << line_.LogText();
  EXPECT_EQ(calls[hang_up].arg, static_cast<std::uint32_t>(TIOCM_DTR));
  EXPECT_NE(door->Received().find(kFarewell), std::string::npos);
  // Every byte was written, and read by the caller, before DTR dropped.
  EXPECT_EQ(calls[hang_up].written, line_.Written());
  EXPECT_EQ(door->Received().size(), line_.Written());
  EXPECT_EQ(Find(calls, modem_shim::kBis, hang_up), calls.size()) << line_.LogText();
  EXPECT_EQ(Find(calls, modem_shim::kFlush), calls.size()) << line_.LogText();
  ExpectRestore(door->LineSettingsBefore(), TIOCM_RTS);
  EXPECT_EQ(line_.Driven(), static_cast<std::uint32_t>(TIOCM_RTS));
  EXPECT_TRUE(e2e::SameSettings(door->CallerLine().Settings(), door->LineSettingsBefore()));
}

// How a caller goes on to the board.
struct GoesOn {
  const char* name;
  std::string level;
  std::vector<std::string> keys;  // typed at the account and password prompts
};

class CallerGoesOn : public Modem, public testing::WithParamInterface<GoesOn> {
 protected:
  std::unique_ptr<DoorRun> Run(bool hupcl = true) {
    CallSetup setup;
    setup.level = GetParam().level;
    auto door = Start(setup, hupcl);
    const std::string_view prompts[] = {kAccountPrompt, kPasswordPrompt};
    for (std::size_t i = 0; i < GetParam().keys.size(); ++i) {
      EXPECT_TRUE(door->WaitForText(prompts[i])) << door->CallerScreen().Text();
      door->Send(GetParam().keys[i]);
    }
    e2e::ExpectExited(*door, e2e::kCallerGoesOn);
    return door;
  }
};

// DTR never drops, and the settings and the modem lines are given back as
// found, so the modem keeps the caller for the board.
TEST_P(CallerGoesOn, KeepsDtrUpAndGivesThePortBackAsFound) {
  auto door = Run();
  std::cout << "Modem-line calls of " << GetParam().name << ":\n" << line_.LogText();

  std::vector<ModemCall> calls = line_.Calls();
  EXPECT_EQ(Find(calls, modem_shim::kBic), calls.size()) << line_.LogText();
  for (const ModemCall& c : Only(calls, modem_shim::kSetAttr)) {
    EXPECT_NE(c.arg, static_cast<std::uint32_t>(B0)) << line_.LogText();
  }
  for (const ModemCall& c : calls) EXPECT_NE(c.lines & TIOCM_DTR, 0U) << line_.LogText();
  ExpectRestore(door->LineSettingsBefore(), kDtrRts);
  EXPECT_EQ(line_.Driven(), kDtrRts);
  EXPECT_TRUE(e2e::SameSettings(door->CallerLine().Settings(), door->LineSettingsBefore()));
}

// The settings given back include HUPCL when the port had it. A host that
// keeps its own descriptor open closes the port later and the kernel hangs
// up then, when the host is done with the call; but when the door's close is
// the last one, the kernel drops DTR at once and the caller who passed is
// hung up too. Without HUPCL the door's last close leaves DTR up.
TEST_P(CallerGoesOn, LastCloseHangsUpOnlyWithHupcl) {
  for (bool hupcl : {true, false}) {
    SCOPED_TRACE(hupcl ? "HUPCL" : "no HUPCL");
    line_.HostHoldsPort(false);
    std::uint32_t before = line_.Driven();
    ASSERT_EQ(before, kDtrRts);
    auto door = Run(hupcl);
    EXPECT_EQ(door->LineSettingsBefore().c_cflag & HUPCL, hupcl ? HUPCL : 0U);
    std::vector<ModemCall> restore = Restore();
    ASSERT_EQ(restore.size(), 3U) << line_.LogText();
    EXPECT_EQ(restore[1].arg & kDtrRts, kDtrRts);
    EXPECT_EQ(restore[2].cflag & HUPCL, hupcl ? HUPCL : 0U);
    EXPECT_EQ(line_.Driven(), hupcl ? 0U : kDtrRts);
    // The next round starts from a port the host has raised again.
    line_.HostHoldsPort(true);
    line_.SetDriven(kDtrRts);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Calls, CallerGoesOn,
    testing::Values(GoesOn{"Acceptance", "20", {"1234\r", "secret99\r"}},
                    GoesOn{"PassBy", "5", {}}),
    [](const testing::TestParamInfo<GoesOn>& info) { return info.param.name; });

// RTS/CTS flow control is on: CTS held low keeps the door's output back
// without losing any of it, and the door keeps to its cadence meanwhile
// rather than spinning on a line that will not take output.
TEST_F(Modem, CtsLowHoldsOutputBackUntilRaised) {
  auto door = Start();
  ASSERT_TRUE(door->WaitForText(kAccountPrompt));
  ASSERT_NE(door->CallerLine().Settings().c_cflag & CRTSCTS, 0U);
  const std::size_t heard = door->Received().size();
  line_.Lower(TIOCM_CTS);
  const std::int64_t from = modem_shim::MonotonicNow();
  door->Send("1234\r");
  door->WaitUntil([] { return false; }, Millis(1000));
  EXPECT_EQ(door->Received().size(), heard);
  EXPECT_GT(line_.HeldWrites(), 0U);
  // Once the echo and the next prompt were queued (each element looks at
  // DCD), each wait tries the output once and looks at DCD once: no wait
  // comes back sooner than it asked to (a loaded machine only makes it
  // later; a minute change may make one ask less than 250 ms), so the door
  // does not spin on a line that will not take output.
  std::vector<ModemCall> calls = line_.Calls();
  std::vector<PollCall> waits =
      WaitsBetween(line_.Polls(), from + kCadenceMs * kNsPerMs, calls.size());
  for (std::size_t i = 1; i < waits.size(); ++i) {
    EXPECT_GT(waits[i - 1].timeout_ms, 0) << CallsAndWaits(line_, from);
    EXPECT_GE((waits[i].monotonic_ns - waits[i - 1].monotonic_ns) / kNsPerMs,
              waits[i - 1].timeout_ms - kSlackMs)
        << "the door should wait, not spin\n" << CallsAndWaits(line_, from);
    EXPECT_LE(LooksAtDcd(calls, waits[i - 1].calls, waits[i].calls).size(), 1U)
        << CallsAndWaits(line_, from);
  }

  line_.Raise(TIOCM_CTS);
  ASSERT_TRUE(door->WaitForText(kPasswordPrompt)) << door->CallerScreen().Text();
  EXPECT_TRUE(door->CallerScreen().Contains("Account Number: 1234\n"));
  door->Send("secret99\r");
  e2e::ExpectExited(*door, e2e::kCallerGoesOn);
  EXPECT_TRUE(door->CallerScreen().Contains(kAccepted));
  EXPECT_EQ(door->Received().size(), line_.Written());
}

// A stall on CTS ends when the carrier goes: the held output is thrown away
// and the call ends as any carrier loss does.
TEST_F(Modem, CtsStallEndsOnCarrierLoss) {
  auto door = Start();
  ASSERT_TRUE(door->WaitForText(kAccountPrompt));
  line_.Lower(TIOCM_CTS);
  door->Send("1234\r");
  ASSERT_TRUE(WaitOnModem(*door, [&] { return line_.HeldWrites() > 0; }));
  const std::int64_t dropped = line_.Lower(TIOCM_CD);
  e2e::ExpectExited(*door, e2e::kRejected, kHangsAfter);

  std::vector<ModemCall> calls = line_.Calls();
  std::size_t noticed = Noticed(calls, dropped);
  ASSERT_LT(noticed, calls.size()) << line_.LogText();
  ExpectNoticedAtOnce(line_, dropped, noticed);
  EXPECT_LT(Find(calls, modem_shim::kFlush), calls.size()) << line_.LogText();
  EXPECT_FALSE(door->CallerScreen().Contains(kPasswordPrompt));
  EXPECT_EQ(line_.Driven(), static_cast<std::uint32_t>(TIOCM_RTS));
  EXPECT_TRUE(e2e::SameSettings(door->CallerLine().Settings(), door->LineSettingsBefore()));
}

// A stall on CTS with the output queue full ends at the call's time limit as
// a key wait does, CTS never raised: the output held back is thrown away and
// the caller is rejected and hung up, DTR dropped and the port given back as
// found. The door's clock starts at 12:00:05, so the call's time is up at
// 12:30:59.5; it is moved there once the door has stopped taking keys.
TEST_F(Modem, CtsStallEndsAtTheTimeLimit) {
  // Keys typed past the full account field, three bells of echo each: more
  // than the output queue, the transmit buffer and the pty hold together.
  constexpr std::size_t kKeys = 60000;
  constexpr Millis kRefusedFor{500};
  e2e::DoorClock clock(12 * 3600 + 5);
  auto door = Start({}, true, &clock);
  ASSERT_TRUE(door->WaitForText(kAccountPrompt));
  const std::size_t heard = door->Received().size();
  line_.Lower(TIOCM_CTS);
  ASSERT_TRUE(e2e::TypeUntilRefused(door->CallerLine().Master(), kKeys, kRefusedFor))
      << "the door took every key";
  ASSERT_TRUE(door->Running());
  const std::int64_t time_up = modem_shim::MonotonicNow();
  clock.Set(12 * 3600 + 31 * 60);
  e2e::ExpectExited(*door, e2e::kRejected, kHangsAfter);
  std::cout << "Modem-line calls of a CTS stall ended by the time limit:\n" << line_.LogText();

  // The hang-up waits the line's limit for writing out (about 2 s) on what
  // the port still holds, then drops DTR; the port throws that away as it is
  // given back. Its waits, and the one the door may have begun as the time
  // was moved on, ask for no more than that.
  std::vector<ModemCall> calls = line_.Calls();
  std::size_t hang_up = Find(calls, modem_shim::kBic);
  ASSERT_LT(hang_up, calls.size()) << line_.LogText();
  EXPECT_EQ(calls[hang_up].arg, static_cast<std::uint32_t>(TIOCM_DTR));
  std::cout << "DTR dropped " << (calls[hang_up].monotonic_ns - time_up) / kNsPerMs
            << " ms after the time was up\n";
  EXPECT_LE(AskedMs(WaitsBetween(line_.Polls(), time_up, hang_up)),
            kWriteOutLimitMs + 2 * kCadenceMs)
      << CallsAndWaits(line_, time_up);
  std::size_t flush = Find(calls, modem_shim::kFlush, hang_up);
  ASSERT_LT(flush, calls.size()) << line_.LogText();
  EXPECT_EQ(calls[flush].arg, static_cast<std::uint32_t>(TCOFLUSH));
  EXPECT_EQ(door->Received().size(), heard) << "CTS let output through";
  EXPECT_EQ(line_.Written(), heard);
  ExpectRestore(door->LineSettingsBefore(), TIOCM_RTS);
  EXPECT_EQ(line_.Driven(), static_cast<std::uint32_t>(TIOCM_RTS));
  EXPECT_TRUE(e2e::SameSettings(door->CallerLine().Settings(), door->LineSettingsBefore()));
}

// A farewell held back by CTS does not hold the hang-up for ever: after the
// line's limit for writing out (about 2 s) DTR drops, what is still held is
// thrown away, and the call ends.
TEST_F(Modem, FarewellHeldByCtsGivesWayToTheHangUp) {
  auto door = Start();
  ASSERT_TRUE(door->WaitForText(kAccountPrompt));
  door->Send("9999\r");
  ASSERT_TRUE(door->WaitForText(kQuestion));
  line_.Lower(TIOCM_CTS);
  const std::int64_t from = modem_shim::MonotonicNow();
  door->Send("n");
  e2e::ExpectExited(*door, e2e::kRejected, kHangsAfter);

  // The wait is the limit: no shorter by the clock, and no longer by what
  // the door asked to sleep (the wait for the key included).
  std::vector<ModemCall> calls = line_.Calls();
  std::vector<PollCall> waits = line_.Polls();
  std::size_t hang_up = Find(calls, modem_shim::kBic);
  ASSERT_LT(hang_up, calls.size()) << line_.LogText();
  EXPECT_GE((calls[hang_up].monotonic_ns - from) / kNsPerMs, kWriteOutLimitMs - 100);
  EXPECT_LE(AskedMs(WaitsBetween(waits, from, hang_up)), kWriteOutLimitMs + 2 * kCadenceMs)
      << CallsAndWaits(line_, from);
  // The port is given back at once: the hang-up already waited.
  EXPECT_TRUE(WaitsAfter(waits, hang_up).empty()) << CallsAndWaits(line_, from);
  std::size_t flush = Find(calls, modem_shim::kFlush, hang_up);
  ASSERT_LT(flush, calls.size()) << line_.LogText();
  EXPECT_EQ(calls[flush].arg, static_cast<std::uint32_t>(TCOFLUSH));
  EXPECT_EQ(door->Received().find(kFarewell), std::string::npos);
  ExpectRestore(door->LineSettingsBefore(), TIOCM_RTS);
  EXPECT_EQ(line_.Driven(), static_cast<std::uint32_t>(TIOCM_RTS));
}

}  // namespace
