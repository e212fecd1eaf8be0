#pragma once

// What the door command makes of how the call went: its own exit status,
// whether it hangs the caller up, and the line for its log. Plain code.

#include <string>

namespace rungate {

// How a child process ended.
struct ChildEnd {
  bool exited = false;  // by exit; otherwise killed by `signal`
  int code = 0;
  int signal = 0;
};

// The exit statuses, the gate's own: the caller goes on, was rejected, was
// not challenged.
inline constexpr int kCallerGoesOn = 0;
inline constexpr int kRejected = 1;
inline constexpr int kNotChallenged = 2;

struct Outcome {
  int status = kNotChallenged;
  // Leave HANGUP.NOW and shut the call's socket down.
  bool hang_up = false;
  std::string text;
};

// The outcome when the caller was not challenged, `why` saying why: hung up
// only with `fail_closed`.
Outcome NotChallenged(const std::string& why, bool fail_closed);

// The outcome when the host that started the door command ended before the
// gate started: the caller is not challenged, and is hung up whatever
// --fail-closed says, as a gate whose host ends hangs a caller up: a host
// that kills only the door's shell (WWIV's Listen mode) reads the caller's
// socket again and would take them back unchallenged.
Outcome HostGoneBeforeTheGate();

// The door command's exit status for a gate that ended as `gate`: the
// gate's own 0 or 1, any other as not challenged, and a rejection for a gate
// killed by a signal, since it may have been killed in the middle of one.
int GateStatus(const ChildEnd& gate) noexcept;

// Whether the caller of a gate that ended as `gate` is hung up: a rejection
// always is, whatever the line; a caller whom the gate could not challenge
// only with `fail_closed`. Decided without allocating, for the door
// command's last way out.
bool GateHangsUp(const ChildEnd& gate, bool fail_closed) noexcept;

// The outcome of a call whose gate ended as `gate`, as GateStatus and
// GateHangsUp say, with the line for the log.
Outcome GateOutcome(const ChildEnd& gate, bool fail_closed);

// "SIGKILL", "SIGSEGV", or "signal 42".
std::string SignalName(int signal_number);

}  // namespace rungate
