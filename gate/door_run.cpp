// One run of the door for a caller, and the records it leaves.

#include "gate/door_run.h"

#include <unistd.h>

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "gate/audit.h"
#include "gate/gate.h"
#include "gate/system_log.h"
#include "node/caller_identity.h"
#include "node/node_writes.h"
#include "node/outcome.h"
#include "platform/base/crash_path.h"
#include "platform/files/file_io.h"
#include "platform/files/files.h"
#include "platform/process/real_platform.h"
#include "platform/process/signals.h"

namespace gate {
namespace {

// The node directory for the log; a run in a removed directory still logs.
std::filesystem::path NodeDirectory() {
  std::error_code error;
  std::filesystem::path dir = std::filesystem::current_path(error);
  return error ? std::filesystem::path("(unknown directory)") : dir;
}

// The run's one line, for the system log and the call's log (whole or not
// at all); losing it never changes the call.
void LogRun(const CallRecord& record, const RunPlace& place, int call_log) noexcept {
  try {
    std::string line = AuditLine(record, place);
    if (call_log >= 0) node::AppendToCallLog(call_log, "gate: " + line + "\n");
    WriteSystemLog(AuditPriority(record), line);
  } catch (...) {
    // Losing the line must not change the call.
  }
}

// The outcome record's end for the run's record.
node::CallEnd EndOf(const CallRecord& record) {
  switch (record.outcome) {
    case Outcome::kPassedBy: return node::CallEnd::kPassedBy;
    case Outcome::kAccepted: return node::CallEnd::kAccepted;
    case Outcome::kRejected:
    case Outcome::kChallengeFailure: return node::CallEnd::kRejected;
    case Outcome::kQuietEnding: break;
  }
  return node::CallEnd::kNotChallenged;
}

// The call's outcome record in the node directory; one that cannot be
// written leaves no acceptance behind, which a host step takes as none.
void RecordOutcome(const CallRecord& record, const DoorCall& call) noexcept {
  try {
    node::CallerIdentity caller = node::ReadCallerIdentity(platform::Files(".")).identity;
    node::Outcome outcome;
    outcome.user = caller.number;
    outcome.name = caller.name;
    outcome.started_ms = call.started_ms;
    outcome.process = call.process;
    outcome.ended_ms = node::WallClockMs();
    outcome.end = EndOf(record);
    outcome.hang_up = outcome.end == node::CallEnd::kRejected;
    node::WriteOutcome(".", outcome);
  } catch (...) {
    // A host step finds no acceptance for this call.
  }
}

// The run's record and place once the run is over, whatever ended it.
int Finish(const CallRecord& record, const RunPlace& place, const DoorCall& call) {
  RecordOutcome(record, call);
  LogRun(record, place, call.call_log);
  return ExitStatus(record);
}

}  // namespace

DoorCall CallStartedHere() { return {-1, node::WallClockMs(), static_cast<long>(getpid())}; }

int RunDoor(const DoorCall& call) {
  platform::HoldHangUpSignals();
  RunPlace place{NodeDirectory(), std::nullopt};
  try {
    platform::RealPlatform real;
    CallRecord record = RunCall(real.Services());
    real.Finish();
    place.line = real.OpenedLineKind();
    record.hang_up_signal = real.HangUpSignals() > 0;
    return Finish(record, place, call);
  } catch (const std::exception& failure) {
    platform::RestoreTerminals();
    return Finish(SetUpFailure(std::string("cannot set the door up: ") + failure.what()), place,
                  call);
  } catch (...) {
    platform::RestoreTerminals();
    return Finish(SetUpFailure("cannot set the door up"), place, call);
  }
}

}  // namespace gate
