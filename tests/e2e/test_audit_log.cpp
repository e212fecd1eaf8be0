// The real door's audit line in the system log: one line a run, through
// syslog(3) to a datagram socket standing in for /dev/log, for every outcome
// and for quiet endings with their causes; never anything the caller typed.
// Needs root (a mount namespace of the test's own); skipped otherwise.

#include <signal.h>
#include <sys/resource.h>
#include <syslog.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/door_texts.h"
#include "e2e/exit_checks.h"
#include "e2e/harness.h"
#include "e2e/hosted_door.h"
#include "e2e/system_log_capture.h"
#include "support/host_files.h"

namespace {

namespace fs = std::filesystem;
using e2e::CallSetup;
using e2e::DoorRun;
using e2e::Millis;
using e2e::NodeDir;
using e2e::SystemLogCapture;
using namespace e2e::door_texts;

constexpr int kAuth = LOG_AUTH >> 3;

#define REQUIRE_LOG_CAPTURE()                                                    \
  if (!SystemLogCapture::Shared().Ready()) {                                      \
    GTEST_SKIP() << "cannot stand in for /dev/log here: "                         \
                 << SystemLogCapture::Shared().WhyNot();                          \
  }

enum class Act {
  kCallerTypes,  // `keys` from the caller
  kLocalTypes,   // `keys` at the operator's keyboard
  kHangUp,       // the caller's side closes
  kHangUpSignal  // SIGHUP to the door
};

struct Step {
  std::string wait_for;  // on the screen that shows the dialog
  Act act;
  std::string keys;
};

struct LogCase {
  const char* name;
  CallSetup setup;
  std::vector<Step> steps;
  int exit_code;
  int severity;
  std::string line;  // the log line after "node DIR, "; "<node>" stands for DIR
};

void PrintTo(const LogCase& c, std::ostream* out) { *out << c.name; }

CallSetup RemoteCall(std::string level = "20", std::string speed = "2400") {
  CallSetup setup;
  setup.level = std::move(level);
  setup.speed = std::move(speed);
  return setup;
}

CallSetup LocalCall() {
  CallSetup setup;
  setup.MakeLocalCall();
  return setup;
}

CallSetup WithConfig(std::string config) {
  CallSetup setup = RemoteCall();
  setup.config = std::move(config);
  return setup;
}

CallSetup WithPrepare(std::function<void(NodeDir&)> prepare, CallSetup setup = RemoteCall()) {
  setup.prepare = std::move(prepare);
  return setup;
}

// A remote call whose dosdevices/com2 `make` links.
CallSetup WithLine(std::function<void(NodeDir&)> make) {
  CallSetup setup = WithPrepare(std::move(make));
  setup.caller_line = false;
  return setup;
}

Step Caller(std::string wait_for, std::string keys) {
  return {std::move(wait_for), Act::kCallerTypes, std::move(keys)};
}

// Everything typed in the cases below; none of it may reach the log.
const std::vector<std::string> kTyped = {"9999", "1234", "secret99", "wrongpw1", "wrongpw2",
                                         "hello there", "second line"};

class AuditLog : public testing::TestWithParam<LogCase> {};

TEST_P(AuditLog, OneLineARunSaysHowItEnded) {
  REQUIRE_LOG_CAPTURE();
  const LogCase& c = GetParam();
  SystemLogCapture& log = SystemLogCapture::Shared();
  log.Take();
  DoorRun door(c.setup);
  for (const Step& step : c.steps) {
    ASSERT_TRUE(door.WaitForDialogText(step.wait_for))
        << "waiting for " << step.wait_for << "\n" << door.DialogScreen().Text();
    switch (step.act) {
      case Act::kCallerTypes: door.Send(step.keys); break;
      case Act::kLocalTypes: door.TypeLocal(step.keys); break;
      case Act::kHangUp: door.HangUp(); break;
      case Act::kHangUpSignal: door.Signal(SIGHUP); break;
    }
  }
  e2e::ExpectExited(door, c.exit_code);

  e2e::LogLine whole;
  std::string line = log.OnlyLineOfNode(door.Node().Path(), &whole);
  std::string expected = c.line;
  if (auto at = expected.find("<node>"); at != std::string::npos) {
    expected.replace(at, 6, fs::canonical(door.Node().Path()).string());
  }
  EXPECT_EQ(line, expected);
  RecordProperty("log_line", whole.datagram);
  EXPECT_EQ(whole.ident, "gate");
  EXPECT_EQ(whole.pid, door.Pid());
  EXPECT_EQ(whole.facility, kAuth);
  EXPECT_EQ(whole.severity, c.severity);
  // The node's folder has a random name, which may hold "1234" or "9999"
  // by chance; only the rest of the line counts.
  std::string said = line;
  const std::string node = fs::canonical(door.Node().Path()).string();
  for (auto at = said.find(node); at != std::string::npos; at = said.find(node)) {
    said.replace(at, node.size(), "<node>");
  }
  for (const std::string& typed : kTyped) {
    EXPECT_EQ(said.find(typed), std::string::npos) << "the log shows " << typed;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, AuditLog,
    testing::Values(
        LogCase{"PassedBy", RemoteCall("10"), {}, e2e::kCallerGoesOn, LOG_INFO,
                "line pseudo-terminal, speed 2400, level 10: passed by (level not flagged)"},
        LogCase{"Accepted",
                RemoteCall(),
                {Caller(std::string(kAccountPrompt), "1234\r"),
                 Caller(std::string(kPasswordPrompt), "wrongpw1\r"),
                 Caller(std::string(kSecondPrompt), "secret99\r")},
                e2e::kCallerGoesOn, LOG_INFO,
                "line pseudo-terminal, speed 2400, level 20: accepted"},
        LogCase{"RejectedWithAMessage",
                RemoteCall(),
                {Caller(std::string(kAccountPrompt), "9999\r"),
                 Caller(std::string(kQuestion), "y"),
                 Caller(std::string(kInstructions), "hello there\r"),
                 Caller("hello there", "second line\r"), Caller("second line", "\r")},
                e2e::kRejected, LOG_NOTICE,
                "line pseudo-terminal, speed 2400, level 20: rejected at the account number,"
                " message of 3 lines"},
        LogCase{"RejectedAtThePassword",
                RemoteCall(),
                {Caller(std::string(kAccountPrompt), "1234\r"),
                 Caller(std::string(kPasswordPrompt), "wrongpw1\r"),
                 Caller(std::string(kSecondPrompt), "wrongpw2\r"),
                 Caller(std::string(kQuestion), "n")},
                e2e::kRejected, LOG_NOTICE,
                "line pseudo-terminal, speed 2400, level 20: rejected at the password (after two"
                " tries), no message"},
        LogCase{"CarrierLost",
                RemoteCall(),
                {Caller(std::string(kAccountPrompt), "12"), {"12", Act::kHangUp, ""}},
                e2e::kRejected, LOG_NOTICE,
                "line pseudo-terminal, speed 2400, level 20: rejected at the account number"
                " (wait ended: carrier lost), no message"},
        LogCase{"AHangUpIsNoAnswerToAnEmptyPasswordItem",
                WithConfig("1234,,20\r\n"),
                {Caller(std::string(kAccountPrompt), "1234\r"),
                 {std::string(kPasswordPrompt), Act::kHangUp, ""}},
                e2e::kRejected, LOG_NOTICE,
                "line pseudo-terminal, speed 2400, level 20: rejected at the password (after one"
                " try) (wait ended: carrier lost), no message"},
        LogCase{"AHangUpInTheMessageIsTheWaitNamed",
                RemoteCall(),
                {Caller(std::string(kAccountPrompt), "9999\r"),
                 Caller(std::string(kQuestion), "y"),
                 Caller(std::string(kInstructions), "hello there"),
                 {"hello there", Act::kHangUp, ""}},
                e2e::kRejected, LOG_NOTICE,
                "line pseudo-terminal, speed 2400, level 20: rejected at the account number"
                " (wait ended: carrier lost), message of 2 lines"},
        LogCase{"AMessageFileThatIsALinkLosesTheMessage",
                WithPrepare([](NodeDir& node) {
                  node.Write("profile", "export PATH\n");
                  fs::create_symlink(node.Path() / "profile", node.MessageFile());
                }),
                {Caller(std::string(kAccountPrompt), "9999\r"),
                 Caller(std::string(kQuestion), "y")},
                e2e::kRejected, LOG_NOTICE,
                "line pseudo-terminal, speed 2400, level 20: rejected at the account number,"
                " message lost: <node>/dosdevices/c:/OT/DISPLAY/1.BBS is a symbolic link, not a"
                " regular file"},
        LogCase{"AMessageFileThatIsAHardLinkLosesTheMessage",
                WithPrepare([](NodeDir& node) {
                  node.Write("profile", "export PATH\n");
                  fs::create_hard_link(node.Path() / "profile", node.MessageFile());
                }),
                {Caller(std::string(kAccountPrompt), "9999\r"),
                 Caller(std::string(kQuestion), "y")},
                e2e::kRejected, LOG_NOTICE,
                "line pseudo-terminal, speed 2400, level 20: rejected at the account number,"
                " message lost: <node>/dosdevices/c:/OT/DISPLAY/1.BBS is one of 2 names of one"
                " file (a hard link), not a file of its own"},
        LogCase{"HangUpSignal",
                RemoteCall(),
                {{std::string(kAccountPrompt), Act::kHangUpSignal, ""}},
                e2e::kRejected, LOG_NOTICE,
                "line pseudo-terminal, speed 2400, level 20: rejected at the account number"
                " (wait ended: hang-up signal), no message"},
        LogCase{"OperatorsAbortKeyOnALocalCall",
                LocalCall(),
                {{std::string(kAccountPrompt), Act::kLocalTypes, std::string(kF12)}},
                e2e::kRejected, LOG_NOTICE,
                "line local, speed 0, level 20: rejected at the account number (wait ended:"
                " operator's abort key), no message"},
        LogCase{"QuietEndingWithoutTheDoorFile",
                WithPrepare([](NodeDir& node) { fs::remove(node.Path() / "OTDOORS.DAT"); }), {},
                e2e::kCouldNotRun, LOG_ERR,
                "line not opened: quiet ending, caller not challenged: cannot open"
                " <node>/OTDOORS.DAT: No such file or directory"},
        LogCase{"QuietEndingOnALevelOutOfRange", RemoteCall("40000"), {}, e2e::kCouldNotRun, LOG_ERR,
                "line not opened: quiet ending, caller not challenged:"
                " OTDOORS.DAT: line 11 \"40000\" is outside -32768..32767"},
        LogCase{"QuietEndingOnTheFlaggedLevel", WithConfig("1234,secret99,99999\r\n"), {},
                e2e::kCouldNotRun, LOG_ERR,
                "line pseudo-terminal, speed 2400, level 20: quiet ending, caller not"
                " challenged: SECURE.DAT: item 3 is outside -32768..32767"},
        LogCase{"QuietEndingOnAMissingDevice",
                WithLine([](NodeDir& node) { node.LinkCom2("/dev/ttyUSB97"); }), {},
                e2e::kCouldNotRun, LOG_ERR,
                "line not opened, speed 2400, level 20: quiet ending, caller not challenged:"
                " dosdevices/com2: /dev/ttyUSB97: No such file or directory"},
        LogCase{"QuietEndingOnALineThatIsNoTerminal",
                WithLine([](NodeDir& node) {
                  node.Write("not-a-line", "");
                  node.LinkCom2(node.Path() / "not-a-line");
                }),
                {}, e2e::kCouldNotRun, LOG_ERR,
                "line not opened, speed 2400, level 20: quiet ending, caller not challenged:"
                " dosdevices/com2: <node>/not-a-line: not a terminal"}),
    [](const testing::TestParamInfo<LogCase>& info) { return info.param.name; });

// A door on a socket the host handed down logs that kind of line.
TEST(AuditLogOfHostedDoors, NamesASocketLine) {
  REQUIRE_LOG_CAPTURE();
  SystemLogCapture& log = SystemLogCapture::Shared();
  log.Take();
  NodeDir node;
  node.WriteCall("38400", "10");
  node.LinkCom2("/proc/self/fd/" + std::to_string(e2e::kLineHandle));
  e2e::LoopbackConnection connection = e2e::ConnectOverLoopback();
  e2e::Launch launch;
  launch.line_socket = connection.host.get();
  e2e::HostedDoor door(node, launch, connection.caller.get());
  e2e::ExpectExited(door, e2e::kCallerGoesOn);
  EXPECT_EQ(log.OnlyLineOfNode(node.Path()),
            "line socket, speed 38400, level 10: passed by (level not flagged)");
}

struct LowLimit {
  const char* name;
  unsigned long limit;
  bool hard_too;  // the hard limit as low as the soft one, so it cannot be raised
  e2e::CallersLine::Kind line;
};

void PrintTo(const LowLimit& c, std::ostream* out) { *out << c.name; }

class LowOpenFileLimit : public testing::TestWithParam<LowLimit> {};

// Under an open-file limit too tight for a call with the operator's terminal
// the gate cannot open what it needs and ends quietly; the log still has its
// line, which names the cause, though the door had used every descriptor
// the limit gave it when it failed (and a socket line the host handed down
// takes one more that the door never closes).
TEST_P(LowOpenFileLimit, TheQuietEndingIsLoggedWithItsCause) {
  REQUIRE_LOG_CAPTURE();
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own under so low a limit";
#endif
  const LowLimit& c = GetParam();
  SystemLogCapture& log = SystemLogCapture::Shared();
  log.Take();
  NodeDir node;
  e2e::Launch launch;
  e2e::CallersLine line(c.line, node, launch);
  e2e::Pty operators;
  node.WriteCall("2400", "20");
  launch.stdio = operators.SlavePath();
  if (c.hard_too) {
    launch.open_file_limit = c.limit;
  } else {
    launch.argv = {"/bin/sh", "-c",
                   "ulimit -S -n " + std::to_string(c.limit) + " && exec '" +
                       e2e::GateBinary() + "'"};
  }
  e2e::HostedDoor door(node, launch, line.CallerFd());
  e2e::Endpoint local(operators.Master());
  door.Loop().Watch(local);
  e2e::ExpectExited(door, e2e::kCouldNotRun);
  e2e::LogLine whole;
  std::string text = log.OnlyLineOfNode(node.Path(), &whole);
  RecordProperty("log_line", whole.datagram);
  EXPECT_EQ(whole.severity, LOG_ERR);
  EXPECT_NE(text.find("quiet ending, caller not challenged: "), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with(": Too many open files")) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Limits, LowOpenFileLimit,
    testing::Values(LowLimit{"SoftFiveOnAPty", 5, false, e2e::CallersLine::Kind::kPty},
                    LowLimit{"FiveOnAPty", 5, true, e2e::CallersLine::Kind::kPty},
                    LowLimit{"FiveOnASocket", 5, true, e2e::CallersLine::Kind::kSocket},
                    LowLimit{"SixOnASocket", 6, true, e2e::CallersLine::Kind::kSocket},
                    LowLimit{"SevenOnASocket", 7, true, e2e::CallersLine::Kind::kSocket}),
    [](const testing::TestParamInfo<LowLimit>& info) { return info.param.name; });

// A run-gate.log that takes no line (a file-size limit of 0 bytes): the
// door command's and the adapter's lines go to the system log instead,
// after one that says why, and the sysop still learns why the caller was
// not challenged (not even OTDOORS.DAT can be written).
TEST(AuditLogOfTheDoorCommand, ALogThatTakesNoLineSendsTheCallsLinesHere) {
  REQUIRE_LOG_CAPTURE();
  SystemLogCapture& log = SystemLogCapture::Shared();
  log.Take();
  NodeDir node;
  node.Write("SECURE.DAT", e2e::kFlaggedConfig);
  node.Write("door32.sys", test_support::Door32Sys("0", "-1", "38400", "20", "\n"));
  e2e::Pty terminal;
  e2e::Launch launch;
  launch.argv = {e2e::DoorCommandBinary(), "--fail-closed", "."};
  launch.stdio = terminal.SlavePath();
  launch.stdio_is_terminal = true;
  e2e::Command command = launch.ToCommand();
  command.limits[RLIMIT_FSIZE] = 0;
  e2e::HostedDoor door(node, command, terminal.Master());
  e2e::ExpectExited(door, e2e::kCouldNotRun);

  std::vector<std::string> texts;
  e2e::Deadline deadline(e2e::kDefaultTimeout);
  while (!deadline.Passed() &&
         (texts.empty() || !texts.back().starts_with("run-gate: the adapter failed"))) {
    for (const e2e::LogLine& line : log.Take(Millis(50))) texts.push_back(line.text);
  }
  std::string all;
  for (const std::string& text : texts) all += text + "\n";
  EXPECT_NE(all.find("run-gate: cannot write run-gate.log: File too large: the call's lines go "
                     "on here\ngate-adapter: "),
            std::string::npos)
      << all;
  EXPECT_NE(all.find("gate-adapter: cannot write ./"), std::string::npos) << all;
  EXPECT_NE(all.find("run-gate: the adapter failed: the caller was not challenged "
                     "(--fail-closed) (exit 2)"),
            std::string::npos)
      << all;
  EXPECT_EQ(fs::file_size(node.Path() / "run-gate.log"), 0u);
}

// How long an accepted call takes from the acceptance screen to the door's
// end, the log daemon stuck (its queue full) when `stuck`. A line given up
// on must not come later either.
Millis AcceptedCallEnds(SystemLogCapture& log, bool stuck) {
  using Clock = std::chrono::steady_clock;
  log.Take();
  DoorRun door(RemoteCall());
  EXPECT_TRUE(door.WaitForText(kAccountPrompt));
  if (stuck) log.Clog();
  door.Send("1234\rsecret99\r");
  EXPECT_TRUE(door.WaitForText(kAccepted));
  auto shown = Clock::now();
  e2e::ExpectExited(door, e2e::kCallerGoesOn);
  auto took = std::chrono::duration_cast<Millis>(Clock::now() - shown);
  if (stuck) {
    log.Take();
    EXPECT_TRUE(log.LinesOfNode(door.Node().Path(), Millis(200)).empty());
  }
  return took;
}

// A log daemon that stops reading cannot keep the caller waiting: the line
// is given up after a short bounded wait (about half a second) and the call
// ends as always. The wait is judged against the same call with a daemon
// that reads, so the time a loaded machine takes over the rest of the ending
// counts on both sides and only the wait for the daemon is left; a door that
// waited on the daemon for seconds, or until it reads, still fails.
TEST(AuditLogOfHostedDoors, AStuckLogDaemonCostsTheCallerNoMoreThanAMoment) {
  REQUIRE_LOG_CAPTURE();
  constexpr Millis kMoment{1500};
  SystemLogCapture& log = SystemLogCapture::Shared();
  Millis reading = AcceptedCallEnds(log, false);
  Millis stuck = AcceptedCallEnds(log, true);
  EXPECT_LT(stuck - reading, kMoment)
      << "stuck " << stuck.count() << " ms, reading " << reading.count() << " ms";
}

}  // namespace
