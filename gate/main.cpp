// The gate door: run by the host in the node directory for one caller.

#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

#include "gate/audit.h"
#include "gate/gate.h"
#include "gate/real_platform.h"
#include "gate/system_log.h"
#include "platform/signals.h"
#include "platform/terminal_restore.h"

namespace {

// The node directory for the log; a run in a removed directory still logs.
std::filesystem::path NodeDirectory() {
  std::error_code error;
  std::filesystem::path dir = std::filesystem::current_path(error);
  return error ? std::filesystem::path("(unknown directory)") : dir;
}

// The record goes to the log before the platform is given up, so the signal
// watch still holds back a late hang-up signal that would otherwise end the
// program before its exit status.
void LogRun(const gate::CallRecord& record, const gate::RunPlace& place) noexcept {
  try {
    gate::WriteSystemLog(gate::AuditPriority(record), gate::AuditLine(record, place));
  } catch (...) {
    // Losing the line must not change the call.
  }
}

// The door, as the host starts it: no arguments, no environment. The exit
// status tells the host what happened: 0 the caller goes on, 1 rejected, 2
// the gate could not run (also when the platform itself cannot be set up).
int RunDoor() {
  gate::RunPlace place{NodeDirectory(), std::nullopt};
  try {
    gate::RealPlatform real;
    gate::CallRecord record = gate::RunCall(real.Services(), [&real, &place] {
      real.LineOpened();
      place.line = real.LineKind();
    });
    real.Finish();
    record.hang_up_signal = real.HangUpSignals() > 0;
    LogRun(record, place);
    return gate::ExitStatus(record);
  } catch (const std::exception& failure) {
    platform::RestoreTerminals();
    LogRun(gate::SetUpFailure(std::string("cannot set the door up: ") + failure.what()), place);
  } catch (...) {
    platform::RestoreTerminals();
    LogRun(gate::SetUpFailure("cannot set the door up"), place);
  }
  return gate::kExitCouldNotRun;
}

}  // namespace

int main() {
  platform::SignalWatch::InstallCrashHandlers();
  return RunDoor();
}
