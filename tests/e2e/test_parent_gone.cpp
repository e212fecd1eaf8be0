// The real door whose parent is killed while a caller is at a prompt: a host
// that kills only the door's shell (WWIV's "Listen Socket Port" mode does so
// after 20 s) leaves the door orphaned, still holding the caller's socket,
// while the host reads that socket itself again. The door must end as on a
// lost carrier, hanging the rejected caller up, and take none of the keys
// meant for the host. The test is the host, the caller, and (as a
// subreaper) the parent the orphaned door is given to.

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "e2e/door_texts.h"
#include "e2e/exit_checks.h"
#include "e2e/hosted_door.h"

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

}  // namespace
