// Signals sent to the real door: a hang-up or termination signal counts as the
// carrier lost while a line is open, and ends the door at once without a line
// or at a second signal; every other signal that ends a process still gives
// the terminals back first, and once a flagged caller is challenged it hangs
// the caller up; no crash leaves a core file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/door_texts.h"
#include "e2e/exit_checks.h"
#include "e2e/fault_checks.h"
#include "e2e/harness.h"
#include "e2e/hosted_door.h"

namespace {

using e2e::CallSetup;
using e2e::DoorRun;
using e2e::Millis;
using e2e::NodeDir;
using namespace e2e::door_texts;

constexpr std::string_view kEarlier = "earlier\r\n";

// Where in the call the signals come.
enum class Stage { kAccountPrompt, kMessageLine };

struct SignalCase {
  const char* name;
  bool remote;           // a caller's line is open (otherwise a local call)
  Stage stage;
  int first;             // the signal sent
  int second;            // 0, or a second signal taken together with the first
  std::string message;   // the message file afterwards
  bool hung_up;          // the caller's line ends at B0, and HANGUP.NOW is left
  int exit_code;         // rejected (a challenged caller is never let through)
};

// Every case has the operator's terminal, so its restoring can be checked.
CallSetup SetupFor(const SignalCase& c) {
  CallSetup setup;
  setup.local_terminal = true;
  if (!c.remote) setup.MakeLocalCall();
  setup.prepare = [](NodeDir& node) { node.WriteMessageFile(kEarlier); };
  return setup;
}

// Sends the signals while the door is stopped, so that a pair is pending
// together when the door next looks.
void SendSignals(DoorRun& door, int first, int second) {
  if (second == 0) {
    door.Signal(first);
    return;
  }
  door.Signal(SIGSTOP);
  door.Signal(first);
  door.Signal(second);
  door.Signal(SIGCONT);
}

class Signals : public testing::TestWithParam<SignalCase> {};

TEST_P(Signals, EndTheCallAsAHangUpOrQuietly) {
  const SignalCase& c = GetParam();
  DoorRun door(SetupFor(c));
  ASSERT_TRUE(door.WaitForDialogText(kAccountPrompt));
  if (c.stage == Stage::kMessageLine) {
    door.TypeInDialog("9999\r");
    ASSERT_TRUE(door.WaitForDialogText(kQuestion));
    door.TypeInDialog("y");
    ASSERT_TRUE(door.WaitForDialogText(kInstructions));
    door.TypeInDialog("half a li");
    ASSERT_TRUE(door.WaitForDialogText("half a li"));
  }
  SendSignals(door, c.first, c.second);

  auto status = door.WaitExit();
  ASSERT_TRUE(status.has_value()) << "the door did not end";
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, c.exit_code);
  EXPECT_EQ(door.Node().ReadMessageFile(), c.message);
  EXPECT_TRUE(e2e::Unlocked(door.Node().MessageFile()));
  EXPECT_TRUE(e2e::SameSettings(door.LocalTerminal().Settings(), door.LocalSettingsBefore()));
  if (c.remote) {
    // Once the signal counts as a hang-up nothing more goes to the caller.
    EXPECT_EQ(door.Received().find(kFarewell), std::string::npos);
    if (c.stage == Stage::kAccountPrompt) {
      EXPECT_EQ(door.Received().find(kVerdict), std::string::npos);
    }
    EXPECT_EQ(std::filesystem::exists(door.Node().Path() / "HANGUP.NOW"), c.hung_up);
    termios after = door.CallerLine().Settings();
    if (c.hung_up) {
      EXPECT_EQ(cfgetospeed(&after), B0);
      cfsetospeed(&after, cfgetospeed(&door.LineSettingsBefore()));
    }
    EXPECT_TRUE(e2e::SameSettings(after, door.LineSettingsBefore()));
  } else {
    // Ending at once shows nothing more.
    EXPECT_FALSE(door.LocalScreen().Contains(kFarewell));
    if (c.stage == Stage::kAccountPrompt) {
      EXPECT_FALSE(door.LocalScreen().Contains(kVerdict));
    }
  }
}

const std::string kKept = std::string(kEarlier) + "half a li\r\n\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, Signals,
    testing::Values(
        // One signal with a line open: the dialog runs out as after a hang-up.
        SignalCase{"HupAtTheAccountPrompt", true, Stage::kAccountPrompt, SIGHUP, 0,
                   std::string(kEarlier), true, e2e::kRejected},
        SignalCase{"TermAtTheAccountPrompt", true, Stage::kAccountPrompt, SIGTERM, 0,
                   std::string(kEarlier), true, e2e::kRejected},
        SignalCase{"HupInAMessageLineKeepsThePartialLine", true, Stage::kMessageLine, SIGHUP, 0,
                   kKept, true, e2e::kRejected},
        SignalCase{"TermInAMessageLineKeepsThePartialLine", true, Stage::kMessageLine, SIGTERM, 0,
                   kKept, true, e2e::kRejected},
        // A second signal ends the door at once, and the challenged caller
        // is hung up as in a rejection, in the dialog and in the message.
        SignalCase{"SecondSignalAtTheAccountPrompt", true, Stage::kAccountPrompt, SIGHUP, SIGTERM,
                   std::string(kEarlier), true, e2e::kRejected},
        SignalCase{"SecondSignalInAMessageLine", true, Stage::kMessageLine, SIGTERM, SIGHUP,
                   std::string(kEarlier), true, e2e::kRejected},
        // No line: the first signal ends the door at once (or, inside the
        // rejection, the message part, and the rejection runs out).
        SignalCase{"TermOnALocalCall", false, Stage::kAccountPrompt, SIGTERM, 0,
                   std::string(kEarlier), false, e2e::kRejected},
        SignalCase{"HupOnALocalCallInAMessageLine", false, Stage::kMessageLine, SIGHUP, 0,
                   std::string(kEarlier), false, e2e::kRejected}),
    [](const testing::TestParamInfo<SignalCase>& info) { return info.param.name; });

// A test of a signal that sets the core file limit the door starts with
// (its soft limit; the hard one stays), and gives the old one back after.
class WithCoreLimit : public testing::TestWithParam<int> {
 protected:
  void LimitCores(bool allow) {
    getrlimit(RLIMIT_CORE, &saved_);
    rlimit limit{allow ? saved_.rlim_max : 0, saved_.rlim_max};
    setrlimit(RLIMIT_CORE, &limit);
  }
  void TearDown() override { setrlimit(RLIMIT_CORE, &saved_); }
  rlimit saved_{};
};

class CrashSignals : public WithCoreLimit {
 protected:
  // A crashing door writes no core file into the test's directories.
  void SetUp() override { LimitCores(false); }
};

// The caller's line as the door found it, but for the output speed B0 of
// the hang-up.
void ExpectHungUpAsFound(DoorRun& door) {
  termios after = door.CallerLine().Settings();
  EXPECT_EQ(cfgetospeed(&after), B0) << "not hung up";
  cfsetospeed(&after, cfgetospeed(&door.LineSettingsBefore()));
  EXPECT_TRUE(e2e::SameSettings(after, door.LineSettingsBefore()));
  EXPECT_TRUE(std::filesystem::exists(door.Node().Path() / "HANGUP.NOW"));
}

// The door dies of the signal, as a crash should, but both terminals are put
// back first: the operator's out of raw mode, the caller's line as found; and
// as the caller was being challenged, the line is hung up and the mark left.
TEST_P(CrashSignals, StillGiveTheTerminalsBackAndHangUp) {
  CallSetup setup;
  setup.local_terminal = true;
  DoorRun door(setup);
  ASSERT_TRUE(door.WaitForText(kAccountPrompt));
  ASSERT_TRUE(door.WaitForLocalText(kAccountPrompt));
  ASSERT_FALSE(e2e::SameSettings(door.LocalTerminal().Settings(), door.LocalSettingsBefore()))
      << "the door should hold its terminal in raw mode while it waits";
  ASSERT_FALSE(e2e::SameSettings(door.CallerLine().Settings(), door.LineSettingsBefore()))
      << "the door should hold the caller's line in its own settings";

  door.Signal(GetParam());

  auto status = door.WaitExit();
  ASSERT_TRUE(status.has_value()) << "the door did not end";
  EXPECT_FALSE(status->exited);
  EXPECT_EQ(status->signal, GetParam());
  EXPECT_TRUE(e2e::SameSettings(door.LocalTerminal().Settings(), door.LocalSettingsBefore()));
  ExpectHungUpAsFound(door);
}

// A signal's short name for the test's name; the real-time ones have none.
std::string SignalName(const testing::TestParamInfo<int>& info) {
  const char* name = sigabbrev_np(info.param);
  return name != nullptr ? std::string(name) : "RT" + std::to_string(info.param - SIGRTMIN);
}

// The crash signals and every other signal that ends a process by default,
// but the two hang-up signals and the two the door ignores (SIGPIPE, SIGXFSZ).
// SIGINT and SIGQUIT come from another process: the keys are read raw.
INSTANTIATE_TEST_SUITE_P(Kinds, CrashSignals,
                         testing::Values(SIGSEGV, SIGABRT, SIGBUS, SIGINT, SIGQUIT, SIGUSR1,
                                         SIGUSR2, SIGALRM, SIGXCPU, SIGPWR, SIGVTALRM, SIGPROF,
                                         SIGTRAP, SIGSYS, SIGSTKFLT, SIGIO, SIGRTMIN, SIGRTMAX),
                         SignalName);

using CallerLine = e2e::CallersLine::Kind;

struct ChallengeCrash {
  const char* name;
  int signal_number;
  CallerLine line;
};

void PrintTo(const ChallengeCrash& c, std::ostream* out) { *out << c.name; }

// A crash in the middle of the challenge. The door writes no core file (it
// forbids them itself); the limit is 0 here too, so none can land anywhere.
class CrashInTheChallenge : public testing::TestWithParam<ChallengeCrash> {
 protected:
  void SetUp() override {
    getrlimit(RLIMIT_CORE, &saved_);
    rlimit none{0, saved_.rlim_max};
    setrlimit(RLIMIT_CORE, &none);
  }
  void TearDown() override { setrlimit(RLIMIT_CORE, &saved_); }
  rlimit saved_{};
};

// A call of a flagged caller on a pseudo-terminal or on a socket the host
// hands down, up to the password prompt.
class ChallengedCall {
 public:
  explicit ChallengedCall(CallerLine line) : line_(line, node_, launch_) {
    node_.WriteCall("38400", "20");
    before_ = line_.Terminal().Settings();
  }

  // How the door is started, until StartAndGiveTheAccount.
  e2e::Launch& Launch() { return launch_; }

  // Starts the door, gives the right account number and waits for the
  // password prompt.
  void StartAndGiveTheAccount() {
    door_.emplace(node_, launch_, line_.CallerFd());
    ASSERT_TRUE(door_->WaitForText(kAccountPrompt)) << door_->Screen().Text();
    ASSERT_TRUE(door_->Send("1234\r"));
    ASSERT_TRUE(door_->WaitForText(kPasswordPrompt)) << door_->Screen().Text();
  }

  e2e::HostedDoor& Door() { return *door_; }

  // After the door died of `signal_number` within `bound`: the caller was
  // hung up as a rejected one would be (the pty's speed B0, its other
  // settings as found; the socket shut down, so the caller reads the end of
  // the stream although the host still holds its copy), and the mark is
  // left for the host.
  void ExpectDiedAndHungUp(int signal_number, Millis bound) {
    auto status = door_->WaitExit(bound);
    ASSERT_TRUE(status.has_value()) << "the door did not end";
    EXPECT_FALSE(status->exited);
    EXPECT_EQ(status->signal, signal_number);
    EXPECT_TRUE(std::filesystem::exists(node_.Path() / "HANGUP.NOW"));
    if (line_.LineKind() == CallerLine::kSocket) {
      EXPECT_TRUE(door_->WaitUntil([&] { return door_->CallerAtEnd(); })) << "the call is still up";
    } else {
      termios after = line_.Terminal().Settings();
      EXPECT_EQ(cfgetospeed(&after), B0) << "not hung up";
      cfsetospeed(&after, cfgetospeed(&before_));
      EXPECT_TRUE(e2e::SameSettings(after, before_));
    }
  }

 private:
  NodeDir node_;
  e2e::Launch launch_;
  e2e::CallersLine line_;
  termios before_{};
  std::optional<e2e::HostedDoor> door_;
};

// A door killed at the password prompt hangs the caller up.
TEST_P(CrashInTheChallenge, HangsTheCallerUp) {
  const ChallengeCrash& c = GetParam();
  ChallengedCall call(c.line);
  ASSERT_NO_FATAL_FAILURE(call.StartAndGiveTheAccount());

  call.Door().Door().Signal(c.signal_number);

  call.ExpectDiedAndHungUp(c.signal_number, e2e::kDefaultTimeout);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, CrashInTheChallenge,
    testing::Values(ChallengeCrash{"XcpuOnAPty", SIGXCPU, CallerLine::kPty},
                    ChallengeCrash{"SegvOnAPty", SIGSEGV, CallerLine::kPty},
                    ChallengeCrash{"AbrtOnAPty", SIGABRT, CallerLine::kPty},
                    ChallengeCrash{"XcpuOnASocket", SIGXCPU, CallerLine::kSocket},
                    ChallengeCrash{"SegvOnASocket", SIGSEGV, CallerLine::kSocket},
                    ChallengeCrash{"AbrtOnASocket", SIGABRT, CallerLine::kSocket}),
    [](const testing::TestParamInfo<ChallengeCrash>& info) { return info.param.name; });

class CrashWithAFrozenOperator : public CrashInTheChallenge {};

// The operator's session froze (its output stopped, and drawn on until the
// terminal takes no more): a crash at the password prompt still hangs the
// caller up, at once, and gives the operator's terminal its settings back;
// the bytes that reset its colours are left out, as it takes none. Hang-up
// signals are blocked in the door, so a crash path stuck on that terminal
// would hold the caller's line until someone sent SIGKILL.
TEST_P(CrashWithAFrozenOperator, StillHangsTheCallerUpAtOnce) {
  const ChallengeCrash& c = GetParam();
  ChallengedCall call(c.line);
  e2e::Pty local;
  const termios local_before = local.Settings();
  call.Launch().stdio = local.SlavePath();
  ASSERT_NO_FATAL_FAILURE(call.StartAndGiveTheAccount());
  e2e::Endpoint operators(local.Master(), e2e::ScreenShape{true, e2e::kLocalRows, e2e::kCols});
  call.Door().Loop().Watch(operators);
  ASSERT_TRUE(call.Door().WaitUntil([&] { return operators.Screen().Contains(kPasswordPrompt); }))
      << operators.Screen().Text();
  ASSERT_FALSE(e2e::SameSettings(local.Settings(), local_before)) << "the door took no terminal";

  // The operator's side reads no more, its buffer is filled up, and its
  // output is stopped as a frozen window stops it.
  operators.SetReadLimit(operators.Received().size());
  e2e::Fd filler(open(local.SlavePath().c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  ASSERT_GE(filler.get(), 0);
  const std::string block(4096, '.');
  e2e::Deadline full(e2e::kDefaultTimeout);
  while (write(filler.get(), block.data(), block.size()) > 0 && !full.Passed()) {
  }
  ASSERT_FALSE(full.Passed()) << "the operator's terminal never filled up";
  ASSERT_EQ(tcflow(local.Slave(), TCOOFF), 0);
  ASSERT_EQ(write(filler.get(), "x", 1), -1) << "the operator's terminal still takes output";

  call.Door().Door().Signal(c.signal_number);

  call.ExpectDiedAndHungUp(c.signal_number, Millis(3000));
  EXPECT_TRUE(e2e::SameSettings(local.Settings(), local_before));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, CrashWithAFrozenOperator,
    testing::Values(ChallengeCrash{"SegvOnAPty", SIGSEGV, CallerLine::kPty},
                    ChallengeCrash{"SegvOnASocket", SIGSEGV, CallerLine::kSocket}),
    [](const testing::TestParamInfo<ChallengeCrash>& info) { return info.param.name; });

// A door that never challenged its caller (a level not flagged) hangs no one
// up when it dies: the line is given back as found and no mark is left. The
// caller's terminal paused the line (XOFF) before the door started, so the
// pass-by's screen waits in the door's queue at the end, and the door with
// it, long enough to be killed there.
TEST(CrashBeforeAnyChallenge, LeavesTheCallerConnected) {
  constexpr char kXoff = '\x13';
  rlimit saved{};
  getrlimit(RLIMIT_CORE, &saved);
  rlimit none{0, saved.rlim_max};
  setrlimit(RLIMIT_CORE, &none);
  NodeDir node;
  node.WriteCall("38400", "10");
  e2e::Pty pty;
  node.LinkCom2(pty.SlavePath());
  termios paused = pty.Settings();
  paused.c_iflag |= IXON;
  ASSERT_EQ(tcsetattr(pty.Slave(), TCSANOW, &paused), 0);
  pty.Write(std::string(1, kXoff));
  // The XOFF has been taken once the line refuses output.
  e2e::Fd probe(open(pty.SlavePath().c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  ASSERT_GE(probe.get(), 0);
  e2e::Deadline stopped(e2e::kDefaultTimeout);
  while (write(probe.get(), "", 1) == 1 && !stopped.Passed()) {
  }
  ASSERT_FALSE(stopped.Passed()) << "the line never stopped";
  const termios before = pty.Settings();
  e2e::HostedDoor door(node, e2e::Launch{}, pty.Master());
  e2e::Deadline opened(e2e::kDefaultTimeout);
  while (e2e::SameSettings(pty.Settings(), before) && !opened.Passed()) {
    door.Loop().Once(e2e::Millis(5));
  }
  ASSERT_FALSE(opened.Passed()) << "the door never took its line";

  door.Door().Signal(SIGSEGV);

  auto status = door.WaitExit();
  setrlimit(RLIMIT_CORE, &saved);
  ASSERT_TRUE(status.has_value()) << "the door did not end";
  EXPECT_FALSE(status->exited) << "the door ended by itself before the signal";
  EXPECT_EQ(status->signal, SIGSEGV);
  EXPECT_NE(pty.OutputSpeed(), B0);
  EXPECT_TRUE(e2e::SameSettings(pty.Settings(), before));
  EXPECT_FALSE(std::filesystem::exists(node.Path() / "HANGUP.NOW"));
}

// The door's limit on core files, from /proc/<pid>/limits: the soft and the
// hard value as the kernel writes them ("0", "unlimited").
std::string CoreLimitOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/limits");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Max core file size", 0) != 0) continue;
    std::istringstream fields(line.substr(std::string_view("Max core file size").size()));
    std::string soft;
    std::string hard;
    fields >> soft >> hard;
    return soft + " " + hard;
  }
  return "(not found)";
}

// Whether the door lets a process of its own user read its memory without the
// right to trace anyone. A child drops CAP_SYS_PTRACE from its effective set
// and reads one byte at a bad address: a dumpable door lets it try (EFAULT),
// a non-dumpable one refuses (EPERM).
bool ReadableByItsOwnUser(pid_t pid) {
  pid_t child = fork();
  if (child == 0) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (syscall(SYS_capget, &header, data) != 0) _exit(2);
    data[CAP_TO_INDEX(CAP_SYS_PTRACE)].effective &= ~CAP_TO_MASK(CAP_SYS_PTRACE);
    if (syscall(SYS_capset, &header, data) != 0) _exit(2);
    char byte = 0;
    iovec local{&byte, 1};
    iovec remote{reinterpret_cast<void*>(1), 1};
    if (process_vm_readv(pid, &local, 1, &remote, 1, 0) < 0 && errno == EPERM) _exit(1);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << "the check itself failed";
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Names in the node directory that a core dump would have.
std::vector<std::string> CoreFiles(const NodeDir& node) {
  std::vector<std::string> cores;
  for (const auto& entry : std::filesystem::directory_iterator(node.Path())) {
    std::string name = entry.path().filename();
    if (name == "core" || name.rfind("core.", 0) == 0) cores.push_back(name);
  }
  return cores;
}

class CoreDumps : public WithCoreLimit {
 protected:
  // As permissive as the machine allows, so only the door itself can keep
  // the core file from being written.
  void SetUp() override { LimitCores(true); }
};

// The door holds the configured secrets and what the caller types, so it
// is not dumpable and allows no core file while it runs; a crash leaves no
// core in the node directory, and the terminals still come back.
TEST_P(CoreDumps, ACrashLeavesNoCoreFileAndTheDoorIsNotDumpable) {
  CallSetup setup;
  setup.local_terminal = true;
  DoorRun door(setup);
  ASSERT_TRUE(door.WaitForText(kAccountPrompt));
  door.Send("123");
  ASSERT_TRUE(door.WaitForText("123"));

  EXPECT_EQ(CoreLimitOf(door.Pid()), "0 0");
  EXPECT_FALSE(ReadableByItsOwnUser(door.Pid()));
  door.Signal(GetParam());

  auto status = door.WaitExit();
  ASSERT_TRUE(status.has_value()) << "the door did not end";
  EXPECT_FALSE(status->exited);
  EXPECT_EQ(status->signal, GetParam());
  EXPECT_EQ(CoreFiles(door.Node()), std::vector<std::string>{});
  EXPECT_TRUE(e2e::SameSettings(door.LocalTerminal().Settings(), door.LocalSettingsBefore()));
  ExpectHungUpAsFound(door);
}

INSTANTIATE_TEST_SUITE_P(Kinds, CoreDumps, testing::Values(SIGSEGV, SIGABRT), SignalName);

struct LateSignal {
  const char* name;
  int signal_number;
  std::string keys;  // what the caller types at the account prompt
  int exit_code;
};

void PrintTo(const LateSignal& c, std::ostream* out) { *out << c.name; }

class SignalOnTheWayOut : public testing::TestWithParam<LateSignal> {};

// A host or a wrapper may send its hang-up signal just as the door ends: the
// door still ends by its own exit status, which says how the call went.
TEST_P(SignalOnTheWayOut, LeavesTheExitStatusAsItWas) {
  const LateSignal& c = GetParam();
  NodeDir node;
  node.WriteCall("2400", "20");
  e2e::Pty line;
  node.LinkCom2(line.SlavePath());
  e2e::Launch launch;
  launch.argv = {"/usr/bin/env", std::string("LD_PRELOAD=") + LATE_SIGNAL_LIBRARY,
                 "DOOR_TEST_LATE_SIGNAL=" + std::to_string(c.signal_number),
                 "ASAN_OPTIONS=verify_asan_link_order=0", e2e::GateBinary()};
  e2e::HostedDoor door(node, launch, line.Master());
  ASSERT_TRUE(door.WaitForText(kAccountPrompt)) << door.Screen().Text();
  ASSERT_TRUE(door.Send(c.keys));

  e2e::ExpectExited(door, c.exit_code);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, SignalOnTheWayOut,
    testing::Values(LateSignal{"TermAfterAnAcceptance", SIGTERM, "1234\rsecret99\r",
                               e2e::kCallerGoesOn},
                    LateSignal{"HupAfterAnAcceptance", SIGHUP, "1234\rsecret99\r",
                               e2e::kCallerGoesOn},
                    LateSignal{"TermAfterARejection", SIGTERM, "9999\rn", e2e::kRejected}),
    [](const testing::TestParamInfo<LateSignal>& info) { return info.param.name; });

}  // namespace
