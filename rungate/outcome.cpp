// The door command's exit status and hang-up from how its children ended.

#include "rungate/outcome.h"

#include <string.h>

#include <csignal>

namespace rungate {
namespace {

// What a caller who was not challenged gets, told in the log line.
std::string FailClosedText(bool fail_closed) {
  return fail_closed ? ", and is hung up (--fail-closed)" : " and goes on (no --fail-closed)";
}

// How `end` ended, for the log: "exit 2", "killed by SIGKILL".
std::string EndText(const ChildEnd& end) {
  return end.exited ? "exit " + std::to_string(end.code) : "killed by " + SignalName(end.signal);
}

}  // namespace

Outcome NotChallenged(const std::string& why, bool fail_closed) {
  return {kNotChallenged, fail_closed,
          why + ": the caller was not challenged" + FailClosedText(fail_closed)};
}

Outcome DecideOutcome(const ChildEnd& adapter, const std::optional<ChildEnd>& gate,
                      bool fail_closed) {
  if (!adapter.exited || adapter.code != 0) {
    return NotChallenged("gate-adapter failed (" + EndText(adapter) + ")", fail_closed);
  }
  if (!gate) return NotChallenged("a hang-up signal came before the gate started", fail_closed);
  if (!gate->exited) {
    return {kRejected, true,
            "the gate was " + EndText(*gate) + ": taken as a rejection, the caller is hung up"};
  }
  if (gate->code == kCallerGoesOn) {
    return {kCallerGoesOn, false, "the gate ended 0: the caller goes on"};
  }
  if (gate->code == kRejected) {
    return {kRejected, false, "the gate ended 1: the caller was rejected and hung up"};
  }
  return NotChallenged("the gate ended " + std::to_string(gate->code), fail_closed);
}

std::string SignalName(int signal_number) {
  const char* abbreviation = sigabbrev_np(signal_number);
  if (abbreviation == nullptr) return "signal " + std::to_string(signal_number);
  return std::string("SIG") + abbreviation;
}

}  // namespace rungate
