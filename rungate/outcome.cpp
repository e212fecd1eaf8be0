// The door command's exit status and hang-up from how the call went.

#include "rungate/outcome.h"

#include <string.h>

namespace rungate {
namespace {

// What a caller who was not challenged gets, told in the log line.
std::string FailClosedText(bool fail_closed) {
  return fail_closed ? " (--fail-closed)" : " and goes on (no --fail-closed)";
}

}  // namespace

Outcome NotChallenged(const std::string& why, bool fail_closed) {
  return {kNotChallenged, fail_closed,
          why + ": the caller was not challenged" + FailClosedText(fail_closed)};
}

Outcome HostGoneBeforeTheGate() {
  return {kNotChallenged, true,
          "the host that started the door command ended before the gate started: the caller "
          "was not challenged and is hung up"};
}

int GateStatus(const ChildEnd& gate) noexcept {
  // The exited test has to come first: ChildEnd's code stays 0 by default, so a gate killed by
  // signal 9 would otherwise read as kCallerGoesOn.
  if (!gate.exited || gate.code == kRejected) return kRejected;
  return gate.code == kCallerGoesOn ? kCallerGoesOn : kNotChallenged;
}

bool GateHangsUp(const ChildEnd& gate, bool fail_closed) noexcept {
  int status = GateStatus(gate);
  // A killed gate hangs up even without fail_closed, because GateStatus has already turned it into
  // kRejected; an exit code of 3 becomes 2 and depends on the flag.
  return status == kRejected || (status != kCallerGoesOn && fail_closed);
}

Outcome GateOutcome(const ChildEnd& gate, bool fail_closed) {
  // These branches repeat the rules of GateStatus and GateHangsUp, so a change to either must be
  // made here too.
  if (!gate.exited) {
    return {kRejected, true,
            "the gate was killed by " + SignalName(gate.signal) + ": taken as a rejection"};
  }
  if (gate.code == kCallerGoesOn) return {kCallerGoesOn, false, "the gate ended 0: the caller goes on"};
  if (gate.code == kRejected) return {kRejected, true, "the gate ended 1: the caller was rejected"};
  // The log text keeps the gate's raw code, say 127, while the status becomes 2.
  return NotChallenged("the gate ended " + std::to_string(gate.code), fail_closed);
}

std::string SignalName(int signal_number) {
  const char* abbreviation = sigabbrev_np(signal_number);
  // sigabbrev_np gives "KILL" for 9, without the prefix, and null for a number it has no name for.
  if (abbreviation == nullptr) return "signal " + std::to_string(signal_number);
  return std::string("SIG") + abbreviation;
}

}  // namespace rungate
