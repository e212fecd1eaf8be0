// The operator's own terminal: raw mode set and given back on every way out,
// typed keys decoded with a lone ESC after the quiet time on the door's clock,
// drawing and the finish, and when a terminal is used at all.

#include "platform/console/operator_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "fakes/fake_platform.h"
#include "platform/base/crash_path.h"
#include "support/pseudo_terminal.h"
#include "support/terminal_settings.h"

namespace {

using platform::OperatorTerminal;
using test_support::PseudoTerminal;
using test_support::SameSettings;
using std::string_literals::operator""s;
using SteadyClock = std::chrono::steady_clock;

// Drives OperatorTerminal over a pseudo-terminal: the slave end is handed over as the operator's
// input and output, while the tests type keys, read what was drawn and compare the terminal
// settings from outside. Construction turns raw mode on, and Release or the destructor puts the
// earlier settings back. Keys arrive through poll in real time, but the quiet time after an ESC
// runs on the fake clock, so a test has to advance that clock itself. IsRaw asks for every listed
// flag to be off, so a half-set terminal does not pass as raw.
bool IsRaw(const termios& t) {
  return (t.c_lflag & (ICANON | ECHO | ISIG)) == 0 && (t.c_iflag & (ICRNL | IXON)) == 0;
}

// Reads keys until `count` came or `timeout` passed, blocking in poll on the
// keyboard's descriptor and its escape timeout, as the door's waits do.
std::vector<std::string> ReadKeys(platform::Keyboard& keys, std::size_t count,
                                  std::chrono::milliseconds timeout = std::chrono::milliseconds(2000)) {
  std::vector<std::string> got;
  SteadyClock::time_point deadline = SteadyClock::now() + timeout;
  while (got.size() < count && SteadyClock::now() < deadline) {
    // Reading comes before polling because the keyboard can hold bytes it took earlier. Those are
    // no longer on the descriptor, so poll would not wake for them.
    std::string key = keys.ReadKey();
    if (!key.empty()) {
      got.push_back(key);
      continue;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    // The deadline can pass after the loop's check, and a negative timeout would make poll wait
    // without end, hence the floor of 0.
    int wait_ms = static_cast<int>(std::max<long>(left.count(), 0));
    double escape = keys.SecondsUntilTimeout();
    // The cast cuts off the fraction, so 1 ms is added: 0.0004 s left gives a wait of 1 ms instead
    // of a run of polls with 0. A negative value means no ESC is pending and leaves the wait as it
    // is.
    if (escape >= 0) wait_ms = std::min(wait_ms, static_cast<int>(escape * 1000) + 1);
    pollfd ready{keys.Descriptor(), POLLIN, 0};
    poll(&ready, 1, wait_ms);
  }
  // On a timeout the list is shorter than `count`, so the caller's comparison fails instead of the
  // test hanging.
  return got;
}

// An extended key is two bytes, a NUL and then the scan code: Extended(72) is 00 48 in hex. The s
// suffix keeps the NUL, which a plain literal would lose as its terminator.
std::string Extended(int scan) { return "\0"s + static_cast<char>(scan); }

TEST(OperatorTerminal, RawModeIsSetAndRestoredByReleaseAndByTheDestructor) {
  fakes::FakeClock clock;
  PseudoTerminal pty;
  termios before = pty.Settings();
  ASSERT_FALSE(IsRaw(before));
  {
    OperatorTerminal terminal(clock, pty.slave, pty.slave);
    ASSERT_TRUE(terminal.Active());
    EXPECT_TRUE(IsRaw(pty.Settings()));
    EXPECT_EQ(pty.Settings().c_oflag, before.c_oflag) << "output processing is left alone";
    terminal.Release();
    EXPECT_TRUE(SameSettings(pty.Settings(), before));
    // A second release must change nothing, as the destructor still runs after an explicit one.
    terminal.Release();
    EXPECT_TRUE(SameSettings(pty.Settings(), before));
    EXPECT_EQ(terminal.Screen(), nullptr);
    EXPECT_EQ(terminal.Keys().ReadKey(), "");
  }
  {
    // This terminal is never released by hand, so the check after the block sees the destructor's
    // work alone.
    OperatorTerminal terminal(clock, pty.slave, pty.slave);
    EXPECT_TRUE(IsRaw(pty.Settings()));
  }
  EXPECT_TRUE(SameSettings(pty.Settings(), before));
}

// A crash or signal handler restores what the terminal was, and after a
// release the terminal is no longer in the table.
TEST(OperatorTerminal, SettingsAreRegisteredForEveryWayOut) {
  fakes::FakeClock clock;
  PseudoTerminal pty;
  termios before = pty.Settings();
  OperatorTerminal terminal(clock, pty.slave, pty.slave);
  ASSERT_TRUE(IsRaw(pty.Settings()));
  platform::RestoreTerminals();
  EXPECT_TRUE(SameSettings(pty.Settings(), before));

  terminal.Release();
  termios other = before;
  // ECHO off makes these settings differ from `before`; an entry left in the table would turn it
  // on again and show.
  other.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &other), 0);
  platform::RestoreTerminals();
  EXPECT_TRUE(SameSettings(pty.Settings(), other)) << "a released terminal is not restored again";
}

TEST(OperatorTerminal, TypedKeysAreDecoded) {
  fakes::FakeClock clock;
  PseudoTerminal pty;
  OperatorTerminal terminal(clock, pty.slave, pty.slave);
  ASSERT_TRUE(terminal.Active());
  EXPECT_EQ(terminal.Keys().Descriptor(), pty.slave);
  EXPECT_EQ(terminal.Keys().ReadKey(), "") << "nothing typed yet";

  // In order: a letter, F12, cursor up, cursor left in its ESC O form, DEL, Enter and Ctrl-C. DEL
  // comes out as a backspace, and Ctrl-C is a plain key because raw mode has ISIG off.
  pty.Type("a\x1b[24~\x1b[A\x1bOD\x7f\r\x03");
  std::vector<std::string> want = {"a", Extended(134), Extended(72), Extended(75), "\b", "\r", "\x03"};
  EXPECT_EQ(ReadKeys(terminal.Keys(), want.size()), want);

  // A sequence that arrives in two parts within the quiet time is one key.
  pty.Type("\x1b[2");
  // Waits until the bytes have reached the slave; otherwise the empty key below could just mean
  // that nothing had arrived.
  pollfd ready{pty.slave, POLLIN, 0};
  ASSERT_EQ(poll(&ready, 1, 2000), 1);
  EXPECT_EQ(terminal.Keys().ReadKey(), "");
  pty.Type("4~");
  EXPECT_EQ(ReadKeys(terminal.Keys(), 1), std::vector<std::string>{Extended(134)});
}

// The quiet time runs on the door's clock, so the fake clock moves it: also
// across midnight, and with the clock set back meanwhile, which counts as no
// time. The readings are floats in hundredths, hence the 10 ms to either side
// of the 50 ms.
TEST(OperatorTerminal, ALoneEscapeComesAfterTheQuietTimeOnTheDoorsClock) {
  struct Case {
    const char* name;
    double start_of_day;
    double step;
  };
  // Times are in seconds. 86399.97 is 30 ms before midnight, so the second 20 ms advance crosses
  // it. In the last case the clock reads 5.02 when 10 is taken off, which lands before midnight.
  const Case cases[] = {
      {"noon", 12 * 3600.0, 0},
      {"across midnight", 86399.97, 0},
      {"clock set back an hour meanwhile", 12 * 3600.0, -3600},
      {"clock set back across midnight", 5.0, -10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::FakeClock clock(c.start_of_day);
    PseudoTerminal pty;
    OperatorTerminal terminal(clock, pty.slave, pty.slave);
    platform::Keyboard& keys = terminal.Keys();
    EXPECT_LT(keys.SecondsUntilTimeout(), 0);

    pty.Type("\x1b");
    pollfd ready{pty.slave, POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 2000), 1);
    EXPECT_EQ(keys.ReadKey(), "") << "an ESC may begin a sequence";
    EXPECT_NEAR(keys.SecondsUntilTimeout(), 0.05, 0.01);
    // The advances add up to 20, 40 and 60 ms, with the step between the first two adding nothing,
    // so only the last one passes the 50 ms.
    clock.Advance(0.02);
    EXPECT_EQ(keys.ReadKey(), "");
    clock.StepTimeOfDay(c.step);
    EXPECT_EQ(keys.ReadKey(), "") << "a step back is no time";
    clock.Advance(0.02);
    EXPECT_EQ(keys.ReadKey(), "") << "40 ms";
    EXPECT_NEAR(keys.SecondsUntilTimeout(), 0.01, 0.01);
    clock.Advance(0.02);
    EXPECT_EQ(keys.ReadKey(), "\x1b") << "60 ms";
    EXPECT_LT(keys.SecondsUntilTimeout(), 0);
  }
}

// An unfinished sequence gives its ESC and then its bytes as keys.
TEST(OperatorTerminal, AnUnfinishedSequenceGivesItsBytesAsKeys) {
  fakes::FakeClock clock;
  PseudoTerminal pty;
  OperatorTerminal terminal(clock, pty.slave, pty.slave);
  pty.Type("\x1b[");
  pollfd ready{pty.slave, POLLIN, 0};
  ASSERT_EQ(poll(&ready, 1, 2000), 1);
  EXPECT_EQ(terminal.Keys().ReadKey(), "");
  clock.Advance(0.06);
  EXPECT_EQ(terminal.Keys().ReadKey(), "\x1b");
  // The held "[" follows at once, without a quiet time of its own.
  EXPECT_EQ(terminal.Keys().ReadKey(), "[");
  EXPECT_EQ(terminal.Keys().ReadKey(), "");
}

TEST(OperatorTerminal, DrawsAndFinishesOnTheTerminal) {
  fakes::FakeClock clock;
  PseudoTerminal pty;
  OperatorTerminal terminal(clock, pty.slave, pty.slave);
  platform::Display* display = terminal.Screen();
  ASSERT_NE(display, nullptr);
  platform::ScreenModel screen;
  // A raw ESC sent to the terminal would start a control sequence, so it has to be drawn as a
  // visible character, here U+2190 in UTF-8.
  screen.Print("hello \x1b", false);
  display->Draw(screen);
  std::string shown = pty.Shown(2000);
  EXPECT_NE(shown.find("hello \xE2\x86\x90"), std::string::npos) << "the ESC shows as an arrow";

  terminal.Release();
  std::string finish = pty.Shown(2000);
  // The finish resets the colours and attributes and shows the cursor again.
  EXPECT_NE(finish.find("\x1b[0m\x1b[?25h"), std::string::npos);
  // The pointer was fetched before the release and is still used here: the display must live on,
  // doing nothing, as long as the terminal object does.
  display->Draw(screen);
  terminal.Release();
  EXPECT_EQ(pty.Shown(50), "") << "nothing is drawn after the release";
}

TEST(OperatorTerminal, ATerminalThatHungUpIsReadNoMore) {
  fakes::FakeClock clock;
  PseudoTerminal pty;
  OperatorTerminal terminal(clock, pty.slave, pty.slave);
  close(pty.master);
  pty.master = -1;
  // This read meets the hang-up, and the descriptor is withdrawn after it. Poll returns at once on
  // a hung-up descriptor, so a wait that kept it would spin.
  EXPECT_EQ(terminal.Keys().ReadKey(), "");
  EXPECT_EQ(terminal.Keys().Descriptor(), -1);
}

TEST(OperatorTerminal, InactiveUnlessBothEndsAreTerminals) {
  fakes::FakeClock clock;
  PseudoTerminal pty;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  termios before = pty.Settings();
  {
    OperatorTerminal terminal(clock, fds[0], pty.slave);
    EXPECT_FALSE(terminal.Active());
    EXPECT_EQ(terminal.Screen(), nullptr);
    EXPECT_EQ(terminal.Keys().ReadKey(), "");
    EXPECT_EQ(terminal.Keys().Descriptor(), -1);
  }
  {
    OperatorTerminal terminal(clock, pty.slave, fds[1]);
    EXPECT_FALSE(terminal.Active());
    EXPECT_EQ(terminal.Screen(), nullptr);
  }
  EXPECT_TRUE(SameSettings(pty.Settings(), before)) << "an inactive terminal is left as it was";
  close(fds[0]);
  close(fds[1]);
}

TEST(OperatorTerminal, HeadlessWhenNoTerminalOrTheCallersLine) {
  PseudoTerminal own;
  PseudoTerminal callers;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // A second descriptor for the same terminal has another number, so the match below has to be
  // made by device. O_NOCTTY keeps the open from making it the test's controlling terminal.
  int same_device = open(ptsname(own.master), O_RDWR | O_NOCTTY);
  ASSERT_GE(same_device, 0);

  EXPECT_FALSE(OperatorTerminal::Headless(-1, own.slave, own.slave)) << "no line";
  EXPECT_FALSE(OperatorTerminal::Headless(callers.slave, own.slave, own.slave)) << "another terminal";
  EXPECT_TRUE(OperatorTerminal::Headless(same_device, own.slave, own.slave)) << "the line is this terminal";
  EXPECT_TRUE(OperatorTerminal::Headless(same_device, callers.slave, own.slave)) << "stdout is the line";
  EXPECT_TRUE(OperatorTerminal::Headless(same_device, own.slave, callers.slave)) << "stdin is the line";
  EXPECT_TRUE(OperatorTerminal::Headless(-1, own.slave, fds[1])) << "stdout is a pipe";
  EXPECT_TRUE(OperatorTerminal::Headless(-1, fds[0], own.slave)) << "stdin is a pipe";
  close(same_device);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
