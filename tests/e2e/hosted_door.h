#pragma once

// The real door started the way Linux BBS hosts start it: in a node directory,
// with the caller's connection handed down as an open descriptor or as the
// door's own standard input and output, the test playing both the host (which
// keeps its copy of the connection) and the caller at the far end. Every
// wait polls real descriptors with a deadline; nothing sleeps.

// The socket and descriptor calls a test of a host's side makes on the
// connection it holds.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/endpoint.h"
#include "e2e/exit_checks.h"
#include "e2e/harness.h"
#include "e2e/loopback.h"
#include "e2e/pump.h"

namespace e2e {

// The descriptor number under which the host hands the caller's socket down.
inline constexpr int kLineHandle = 5;

// Ends a test whose own setup of the host's side failed, naming the system
// call and errno.
[[noreturn]] inline void HostSystemError(const std::string& what) { SystemError(what); }

// How a host starts the door, in the words of a host's door entry: the
// program, the caller's socket handed down as kLineHandle, and what standard
// input, output and error are. It runs in the node directory.
struct Launch {
  // The program and its arguments; the gate itself by default.
  std::vector<std::string> argv{GateBinary()};
  // Handed down as descriptor kLineHandle when >= 0.
  int line_socket = -1;
  // Standard input, output and error.
  std::string stdio = "/dev/null";
  // Make `stdio` the door's controlling terminal, as a host running doors on
  // a pty does.
  bool stdio_is_terminal = false;
  // The door's open-file limit, soft and hard, when given.
  std::optional<unsigned long> open_file_limit;

  // The same start as a command for the launcher.
  Command ToCommand() const;
};

// The shell command of a host's door entry: the adapter, then the gate in its
// place.
std::string AdapterThenGate();
// The gate itself as the host's door command.
Command GateCommand();
// The host's door entry run by the shell: "gate-adapter && exec gate".
Command AdapterThenGateCommand();

// The caller's line of a door a host starts: a pseudo-terminal that the node
// links as COM2, or a socket pair whose host end is handed down as
// kLineHandle (the test keeps the caller's end and the host's copy).
class CallersLine {
 public:
  enum class Kind { kPty, kSocket };
  // Links COM2 of `node` to the line and, for a socket, hands it down in
  // `launch`.
  CallersLine(Kind kind, const NodeDir& node, Launch& launch);
  Kind LineKind() const { return kind_; }
  // The far end the caller holds: the pty's master or the caller's socket.
  int CallerFd() const { return kind_ == Kind::kSocket ? caller_.get() : pty_.Master(); }
  // The pseudo-terminal (unused for a socket).
  Pty& Terminal() { return pty_; }

 private:
  Kind kind_;
  Pty pty_;
  Fd host_;
  Fd caller_;
};

// One door started by the host in `node`, and the caller at the far end of
// `caller_fd` (the caller's socket or a pty master; -1 for a local call),
// whose output is rendered on a terminal emulator.
class HostedDoor {
 public:
  // The command runs in the node directory unless it names another.
  HostedDoor(const NodeDir& node, Command command, int caller_fd);
  HostedDoor(const NodeDir& node, const Launch& launch, int caller_fd)
      : HostedDoor(node, launch.ToCommand(), caller_fd) {}
  HostedDoor(const HostedDoor&) = delete;
  HostedDoor& operator=(const HostedDoor&) = delete;

  const VtScreen& Screen() const { return caller_.Screen(); }
  const std::string& Received() const { return caller_.Received(); }
  // True once the caller's side read the end of the stream.
  bool CallerAtEnd() const { return caller_.AtEnd(); }
  // The caller takes no more output (it stays unread); keys still go out.
  void StopReading() { caller_.SetReadLimit(caller_.Received().size()); }
  // The caller reads again.
  void ResumeReading() { caller_.NoReadLimit(); }
  ChildProcess& Door() { return *door_; }
  // The loop that reads the caller's side and waits for the door; a host
  // that relays adds its pair here.
  Pump& Loop() { return pump_; }

  // Sends `keys` from the caller; false when the line no longer takes them.
  bool Send(std::string_view keys) { return caller_.WriteAll(keys); }

  // Waits until `done` holds, reading the caller's side meanwhile; false at
  // the deadline, or once the door ended and nothing more can arrive.
  // Reading goes on after the door ended, since the host may still write to
  // the caller.
  bool WaitUntil(const std::function<bool()>& done, Millis timeout = kDefaultTimeout);
  // Waits until the caller's screen shows `text`.
  bool WaitForText(std::string_view text, Millis timeout = kDefaultTimeout);
  // Waits for the door to end, then reads what the caller has been sent.
  std::optional<ExitStatus> WaitExit(Millis timeout = kDefaultTimeout);

 private:
  Endpoint caller_;
  std::optional<ChildProcess> door_;
  Pump pump_;
};

// After a door that did not hang up has ended: the host got its socket back as
// it gave it (blocking), what the host writes reaches the caller after all the
// door sent with no end of stream before it, and the caller's answer reaches
// the host.
void ExpectConnectionHandedBack(HostedDoor& door, const LoopbackConnection& connection);

// After a rejection: the caller reads the end of the stream although the host
// still holds its copy, and the host can no longer write to the caller.
void ExpectConnectionShutDown(HostedDoor& door, const LoopbackConnection& connection);

// The same for a connection whose caller's end the door's loop does not read
// (the dialog was on another line): read here.
void ExpectSocketShutDown(const LoopbackConnection& connection);

}  // namespace e2e
