// The real door whose parent is killed while a caller is at a prompt: a host
// that kills only the door's shell (WWIV's "Listen Socket Port" mode does so
// after 20 s) leaves the door orphaned, still holding the caller's socket,
// while the host reads that socket itself again. The door must end as on a
// lost carrier, hanging the rejected caller up, and take none of the keys
// meant for the host. The same through the door command run-gate: a host
// whose shell runs run-gate and more is killed, or WWIV's bash that execs
// run-gate SIGKILLs it; and where run-gate cannot watch its host, its log
// says so. The test is the host, the caller, and (as a subreaper) the parent
// the orphaned door is given to.

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/door_texts.h"
#include "e2e/exit_checks.h"
#include "e2e/host_standins.h"
#include "e2e/hosted_door.h"
#include "support/host_files.h"

namespace {

using e2e::Millis;
using namespace e2e::door_texts;

// The door ends this soon after its parent.
constexpr Millis kEndsWithin{2000};

// The gate started by a shell that stays, as a host's door command may run
// it: the shell writes the gate's process number to gate.pid and waits.
e2e::Command GateUnderAShell(int line_socket) {
  e2e::Command command;
  command.argv = {"/bin/sh", "-c", "\"$0\" & echo $! > gate.pid; wait", e2e::GateBinary()};
  command.fds[e2e::kLineHandle] = line_socket;
  return command;
}

// The number in `path` once the shell has written it; empty at the deadline.
std::optional<pid_t> ReadPid(e2e::HostedDoor& door, const std::filesystem::path& path) {
  pid_t pid = 0;
  door.WaitUntil([&] {
    std::ifstream in(path);
    return static_cast<bool>(in >> pid);
  });
  if (pid <= 0) return std::nullopt;
  return pid;
}

// The state letter of `pid` in /proc/<pid>/stat: S while it sleeps in a
// wait, T while it is stopped.
char ProcessState(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t end = stat.rfind(')');
  return end == std::string::npos || end + 2 >= stat.size() ? '?' : stat[end + 2];
}

// Waits, reading the caller's side in short slices meanwhile (a state change
// wakes no poll), until `pid` is in `state`.
bool AwaitState(e2e::HostedDoor& door, pid_t pid, char state) {
  e2e::Deadline deadline(e2e::kDefaultTimeout);
  while (ProcessState(pid) != state) {
    if (deadline.Passed()) return false;
    door.WaitUntil([] { return false; }, Millis(5));
  }
  return true;
}

// Waits until the socket `fd` holds at least `count` unread bytes.
bool AwaitUnread(int fd, std::size_t count) {
  e2e::Deadline deadline(e2e::kDefaultTimeout);
  char peek[64];
  while (!deadline.Passed()) {
    ssize_t n = recv(fd, peek, sizeof peek, MSG_PEEK | MSG_DONTWAIT);
    if (n >= static_cast<ssize_t>(count)) return true;
    pollfd entry{fd, POLLIN, 0};
    poll(&entry, 1, 10);
  }
  return false;
}

// The exit status of `pid`, a child of the test's now, within `timeout`.
std::optional<e2e::ExitStatus> WaitForOrphan(pid_t pid, Millis timeout) {
  e2e::Fd pidfd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  if (pidfd.get() < 0) e2e::SystemError("pidfd_open");
  pollfd entry{pidfd.get(), POLLIN, 0};
  if (poll(&entry, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return std::nullopt;
  e2e::ExitStatus exit;
  exit.exited = WIFEXITED(status);
  exit.code = exit.exited ? WEXITSTATUS(status) : -1;
  exit.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return exit;
}

TEST(ParentGone, AtTheAccountPromptTheDoorEndsAsOnCarrierLossAndTakesNoMoreKeys) {
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  e2e::NodeDir node;
  node.WriteCall("38400", "20");
  node.LinkCom2("/proc/self/fd/" + std::to_string(e2e::kLineHandle));
  e2e::LoopbackConnection connection = e2e::ConnectOverLoopback();
  e2e::HostedDoor door(node, GateUnderAShell(connection.host.get()), connection.caller.get());
  ASSERT_TRUE(door.WaitForText(kAccountPrompt)) << door.Screen().Text();
  std::optional<pid_t> gate = ReadPid(door, node.Path() / "gate.pid");
  ASSERT_TRUE(gate.has_value());

  // The door is held still while its parent is killed and the caller types,
  // so it hears of both in one wake-up: keys that it would read before it
  // notices its parent's end are then waiting already.
  ASSERT_TRUE(AwaitState(door, *gate, 'S')) << "the door is not waiting at the prompt";
  ASSERT_EQ(kill(*gate, SIGSTOP), 0);
  ASSERT_TRUE(AwaitState(door, *gate, 'T'));
  door.Door().Kill();
  const std::string keys = "5678";
  ASSERT_TRUE(door.Send(keys));
  ASSERT_TRUE(AwaitUnread(connection.host.get(), keys.size()));
  ASSERT_EQ(kill(*gate, SIGCONT), 0);
  std::optional<e2e::ExitStatus> status = WaitForOrphan(*gate, kEndsWithin);
  if (!status) {
    kill(*gate, SIGKILL);
    waitpid(*gate, nullptr, 0);
  }
  ASSERT_TRUE(status.has_value()) << "the door outlived its parent";
  EXPECT_TRUE(status->exited) << "signal " << status->signal;
  EXPECT_EQ(status->code, e2e::kRejected);

  e2e::ExpectConnectionShutDown(door, connection);
  EXPECT_EQ(e2e::ReadFor(connection.host.get(), keys.size()), keys)
      << "the door took keys meant for the host";
  EXPECT_FALSE(door.Screen().Contains("Account Number: 5")) << door.Screen().Text();
}

// A WWIV socket door's node: door32.sys names the caller's socket, handed
// down as kLineHandle.
void WriteSocketCall(const e2e::NodeDir& node) {
  node.Write("SECURE.DAT", e2e::kFlaggedConfig);
  node.Write("door32.sys", test_support::Door32Sys("0", std::to_string(e2e::kLineHandle), "38400",
                                                   "20", "\n", "WWIV"));
}

// The guide's door command for WWIV, on the node and its door32.sys.
std::string DoorCommandWords(const e2e::NodeDir& node) {
  return e2e::Replaced(e2e::ReadGuideCommands().wwiv,
                       {{"/srv/bbs/node%N", node.Path().string()},
                        {"%E", (node.Path() / "door32.sys").string()}});
}

// True when the process `pid` has `signal_number` pending, waiting for it to
// be let go on.
bool HasPending(pid_t pid, int signal_number) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  unsigned long long pending = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("SigPnd:") || line.starts_with("ShdPnd:")) {
      pending |= std::stoull(line.substr(7), nullptr, 16);
    }
  }
  return (pending & (1ULL << (signal_number - 1))) != 0;
}

// Which of the host's processes goes while the caller is at the prompt.
enum class Killed {
  kShell,        // a shell that runs run-gate and more: run-gate is left
  kDoorCommand,  // run-gate itself, which WWIV's bash exec'd: the gate is left
};

struct HostGone {
  const char* name;
  const char* shell;  // the host's shell command, %C the door command
  Killed killed;
};

void PrintTo(const HostGone& c, std::ostream* out) { *out << c.name; }

class DoorCommandHostGone : public testing::TestWithParam<HostGone> {};

// The gate is held still while the host goes and the caller types, so that
// it hears of both in one wake-up; it must end as on a lost carrier, hang
// the rejected caller up and leave the keys to the host. The door command
// ends with the gate's rejection when it is left, and says why in its log.
TEST_P(DoorCommandHostGone, TheGateEndsAsOnALostCarrierAndTakesNoMoreKeys) {
  const HostGone& c = GetParam();
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  e2e::NodeDir node;
  WriteSocketCall(node);
  e2e::LoopbackConnection connection = e2e::ConnectOverLoopback();
  e2e::Command command;
  std::string shell = c.shell;
  shell.replace(shell.find("%C"), 2, DoorCommandWords(node));
  command.argv = {"/bin/bash", "-c", shell};
  command.fds[e2e::kLineHandle] = connection.host.get();
  e2e::HostedDoor door(node, command, connection.caller.get());
  ASSERT_TRUE(door.WaitForText(kAccountPrompt)) << door.Screen().Text();
  pid_t run_gate = door.Door().Pid();
  if (c.killed == Killed::kShell) {
    std::vector<pid_t> children = e2e::Children(door.Door().Pid());
    ASSERT_EQ(children.size(), 1u);
    run_gate = children[0];
  }
  std::vector<pid_t> gate = e2e::Children(run_gate);
  ASSERT_EQ(gate.size(), 1u);

  ASSERT_TRUE(AwaitState(door, gate[0], 'S')) << "the gate is not waiting at the prompt";
  ASSERT_EQ(kill(gate[0], SIGSTOP), 0);
  ASSERT_TRUE(AwaitState(door, gate[0], 'T'));
  door.Door().Kill();
  const std::string keys = "5678";
  ASSERT_TRUE(door.Send(keys));
  ASSERT_TRUE(AwaitUnread(connection.host.get(), keys.size()));
  if (c.killed == Killed::kShell) {
    e2e::Deadline passed_on(e2e::kDefaultTimeout);
    while (!HasPending(gate[0], SIGHUP) && !passed_on.Passed()) {
      door.WaitUntil([] { return false; }, Millis(5));
    }
    ASSERT_TRUE(HasPending(gate[0], SIGHUP)) << "run-gate did not pass its host's end on";
  }
  ASSERT_EQ(kill(gate[0], SIGCONT), 0);
  pid_t orphan = c.killed == Killed::kShell ? run_gate : gate[0];
  std::optional<e2e::ExitStatus> status = WaitForOrphan(orphan, kEndsWithin);
  if (!status) {
    kill(gate[0], SIGKILL);
    kill(run_gate, SIGKILL);
    waitpid(orphan, nullptr, 0);
  }
  ASSERT_TRUE(status.has_value()) << "the door outlived its host";
  EXPECT_TRUE(status->exited) << "signal " << status->signal;
  EXPECT_EQ(status->code, e2e::kRejected);

  e2e::ExpectConnectionShutDown(door, connection);
  EXPECT_EQ(e2e::ReadFor(connection.host.get(), keys.size()), keys)
      << "the gate took keys meant for the host";
  EXPECT_TRUE(e2e::HasHangupFile(node.Path()));
  if (c.killed == Killed::kShell) {
    std::string log = e2e::ReadWholeFile(node.Path() / "run-gate.log");
    EXPECT_NE(log.find("the host that started the door command ended: the gate is sent SIGHUP, "
                       "as for a lost carrier"),
              std::string::npos)
        << log;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, DoorCommandHostGone,
    testing::Values(HostGone{"AShellThatRunsMoreIsKilled", "%C; echo menu", Killed::kShell},
                    HostGone{"WwivListenModeKillsTheDoorCommand", "exec %C",
                             Killed::kDoorCommand}),
    [](const testing::TestParamInfo<HostGone>& info) { return info.param.name; });

// A host gone before run-gate watches it (its shell killed in the moment
// after it started run-gate) is as gone as one that ends during the call: a
// host that reads the caller's socket again (WWIV's Listen mode) must not
// get the caller back unchallenged. run-gate, held still by a preloaded
// library as it goes into the node, is orphaned meanwhile and given to the
// test, a subreaper, not to init: the change of its parent since it started
// tells it. It starts no gate, hangs the caller up whatever --fail-closed
// says, and says why in its log. It runs in a session of its own, so its
// host's end sends no hang-up signal to its stopped process group.
TEST(DoorCommandHostGone, BeforeTheDoorCommandWatchesItTheCallerIsHungUp) {
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  e2e::NodeDir node;
  WriteSocketCall(node);
  e2e::LoopbackConnection connection = e2e::ConnectOverLoopback();
  e2e::Command command;
  command.argv = {"/bin/bash", "-c", "setsid " + DoorCommandWords(node) + "; echo menu"};
  command.fds[e2e::kLineHandle] = connection.host.get();
  command.env = {{"LD_PRELOAD", STOP_AT_CHDIR_LIBRARY},
                 {"DOOR_TEST_STOP_AT_CHDIR", node.Path().string()},
                 {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
  e2e::HostedDoor door(node, command, connection.caller.get());
  std::vector<pid_t> run_gate;
  e2e::Deadline deadline(e2e::kDefaultTimeout);
  while ((run_gate = e2e::Children(door.Door().Pid())).empty() && !deadline.Passed()) {
    door.WaitUntil([] { return false; }, Millis(5));
  }
  ASSERT_EQ(run_gate.size(), 1u);
  ASSERT_TRUE(AwaitState(door, run_gate[0], 'T')) << "run-gate did not stop on its way in";
  door.Door().Kill();
  ASSERT_EQ(kill(run_gate[0], SIGCONT), 0);
  std::optional<e2e::ExitStatus> status = WaitForOrphan(run_gate[0], kEndsWithin);
  if (!status) {
    for (pid_t gate : e2e::Children(run_gate[0])) kill(gate, SIGKILL);
    kill(run_gate[0], SIGKILL);
    waitpid(run_gate[0], nullptr, 0);
  }
  ASSERT_TRUE(status.has_value()) << "the door command ran on for a host that was gone";
  EXPECT_TRUE(status->exited) << "signal " << status->signal;
  EXPECT_EQ(status->code, e2e::kCouldNotRun);

  e2e::ExpectConnectionShutDown(door, connection);
  EXPECT_EQ(door.Received(), "") << "the gate was started";
  EXPECT_TRUE(e2e::HasHangupFile(node.Path()));
  std::string log = e2e::ReadWholeFile(node.Path() / "run-gate.log");
  EXPECT_NE(log.find("run-gate: the host that started the door command ended\n"),
            std::string::npos)
      << log;
  EXPECT_TRUE(log.ends_with("run-gate: the host that started the door command ended before the "
                            "gate started: the caller was not challenged and is hung up "
                            "(exit 2)\n"))
      << log;
}

// Where run-gate cannot watch its host (pidfd_open refused: a kernel before
// 5.3, no descriptor left), its log says so and what that leaves; the call
// goes on as ever.
TEST(DoorCommandHostWatch, OneThatCannotBeSetUpIsSaidInTheLog) {
  for (int error : {EMFILE, ENOSYS}) {
    SCOPED_TRACE(strerrorname_np(error));
    e2e::NodeDir node;
    WriteSocketCall(node);
    e2e::LoopbackConnection connection = e2e::ConnectOverLoopback();
    e2e::Command command;
    command.argv = {"/bin/sh", "-c", "exec " + DoorCommandWords(node)};
    command.fds[e2e::kLineHandle] = connection.host.get();
    command.refused_call = SYS_pidfd_open;
    command.refused_errno = error;
    e2e::HostedDoor door(node, command, connection.caller.get());
    ASSERT_TRUE(door.WaitForText(kAccountPrompt)) << door.Screen().Text();
    ASSERT_TRUE(door.Send("9999\r"));
    ASSERT_TRUE(door.WaitForText(kQuestion)) << door.Screen().Text();
    ASSERT_TRUE(door.Send("n"));
    e2e::ExpectExited(door, e2e::kRejected);

    std::string log = e2e::ReadWholeFile(node.Path() / "run-gate.log");
    EXPECT_NE(log.find(std::string("pidfd_open: ") + std::strerror(error) +
                       ": a gate left by a host that ends runs on until its caller's line ends"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("cannot watch the host (process "), std::string::npos) << log;
  }
}

}  // namespace
