// The real door started as Linux BBS hosts start it (hosted_door.h): the
// commands that run the gate, alone or after the adapter, and the checks of
// what the door did to the caller's connection at its end.

#include "e2e/hosted_door.h"

#include <sys/resource.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace e2e {

// The `&&` starts the gate only when the adapter exits with 0, and `exec` puts the gate in the
// shell's own process, so the exit status the test sees is then the gate's.
std::string AdapterThenGate() {
  return std::string("'") + AdapterBinary() + "' && exec '" + GateBinary() + "'";
}

Command GateCommand() {
  Command command;
  command.argv = {GateBinary()};
  return command;
}

Command AdapterThenGateCommand() {
  Command command;
  command.argv = {"/bin/sh", "-c", AdapterThenGate()};
  return command;
}

Command Launch::ToCommand() const {
  Command command;
  command.argv = argv;
  command.stdio = stdio;
  command.controlling_terminal = stdio_is_terminal;
  if (open_file_limit) command.limits[RLIMIT_NOFILE] = *open_file_limit;
  // The key is the number the door sees, the value the test's own descriptor: a socket open here
  // as 9 is descriptor 5 in the door.
  if (line_socket >= 0) command.fds[kLineHandle] = line_socket;
  return command;
}

CallersLine::CallersLine(Kind kind, const NodeDir& node, Launch& launch) : kind_(kind) {
  if (kind == Kind::kPty) {
    node.LinkCom2(pty_.SlavePath());
    return;
  }
  int pair[2] = {-1, -1};
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) SystemError("socketpair");
  host_ = Fd(pair[0]);
  caller_ = Fd(pair[1]);
  // /proc/self is resolved by whichever process opens the link, so COM2 leads to descriptor 5 of
  // the door, not of the test.
  node.LinkCom2("/proc/self/fd/" + std::to_string(kLineHandle));
  // Only the number is lent; `host_` still owns the socket, so this object must outlive the start
  // of the door.
  launch.line_socket = host_.get();
}

HostedDoor::HostedDoor(const NodeDir& node, Command command, int caller_fd) : caller_(caller_fd) {
  if (command.dir.empty()) command.dir = node.Path();
  door_.emplace(command);
  pump_.Watch(caller_);
  pump_.Watch(*door_);
}

bool HostedDoor::WaitUntil(const std::function<bool()>& done, Millis timeout) {
  return pump_.Until(done, timeout);
}

bool HostedDoor::WaitForText(std::string_view text, Millis timeout) {
  return WaitUntil([&] { return Screen().Contains(text); }, timeout);
}

std::optional<ExitStatus> HostedDoor::WaitExit(Millis timeout) {
  WaitUntil([&] { return !door_->Running(); }, timeout);
  // The wait stops as soon as the door is reaped, perhaps before its last output was read; one
  // more pass without waiting collects what has already arrived.
  if (!door_->Running()) pump_.Once(Millis(0));
  return door_->Status();
}

void ExpectConnectionHandedBack(HostedDoor& door, const LoopbackConnection& connection) {
  // O_NONBLOCK belongs to the open file description, which the door's copy shares, so a door that
  // set it and left it set would show here.
  EXPECT_EQ(fcntl(connection.host.get(), F_GETFL) & O_NONBLOCK, 0);
  const std::string from_host = "\r\nback at the board\r\n";
  ASSERT_EQ(send(connection.host.get(), from_host.data(), from_host.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(from_host.size()))
      << std::strerror(errno);
  // Stopping at the end of the stream too makes a hung-up line fail at once instead of after the
  // full timeout.
  EXPECT_TRUE(door.WaitUntil(
      [&] { return door.CallerAtEnd() || door.Received().ends_with(from_host); }));
  EXPECT_FALSE(door.CallerAtEnd()) << "the caller read the end of the stream";
  EXPECT_TRUE(door.Received().ends_with(from_host));

  const std::string from_caller = "still here";
  ASSERT_TRUE(door.Send(from_caller));
  EXPECT_EQ(ReadFor(connection.host.get(), from_caller.size()), from_caller);
}

void ExpectConnectionShutDown(HostedDoor& door, const LoopbackConnection& connection) {
  // The host's copy is still open, so the door closing its own descriptor would not end the
  // stream; only a shutdown of the connection does.
  EXPECT_TRUE(door.WaitUntil([&] { return door.CallerAtEnd(); }))
      << "the caller's side is still open";
  // Cleared so that EPIPE below can only come from this send, which MSG_NOSIGNAL makes return an
  // error instead of raising SIGPIPE.
  errno = 0;
  EXPECT_EQ(send(connection.host.get(), "x", 1, MSG_NOSIGNAL), -1);
  EXPECT_EQ(errno, EPIPE);
}

void ExpectSocketShutDown(const LoopbackConnection& connection) {
  Deadline deadline(kDefaultTimeout);
  char byte = 0;
  ssize_t got = -1;
  while (!deadline.Passed()) {
    got = recv(connection.caller.get(), &byte, 1, MSG_DONTWAIT);
    // Leaves on the end of the stream (0), a byte (1) or a real error (-1); only 0 passes the
    // check below, and a timeout leaves -1.
    if (got >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) break;
    pollfd entry{connection.caller.get(), POLLIN | POLLRDHUP, 0};
    poll(&entry, 1, static_cast<int>(deadline.Left().count()));
  }
  EXPECT_EQ(got, 0) << "the caller's side is still open";
  errno = 0;
  EXPECT_EQ(send(connection.host.get(), "x", 1, MSG_NOSIGNAL), -1);
  EXPECT_EQ(errno, EPIPE);
}

}  // namespace e2e
