// One run of the gate: start-up, the decision, and the way out of every
// run-time failure.

#include "gate/gate.h"

#include <cstdint>
#include <exception>
#include <optional>

#include "gate/challenge_tally.h"
#include "gate/dialog.h"
#include "gate/ending.h"
#include "gate/hang_up.h"
#include "gate/pass_by.h"
#include "gate/password_check.h"
#include "platform/base/failure.h"
#include "platform/base/wipe.h"

namespace gate {
namespace {

// The last argument of OpenPort: drive the port's hardware directly.
constexpr std::int16_t kDriveDirectly = 0;
// Once the carrier is lost, output that would wait is dropped.
constexpr std::int16_t kDropOnDeadLine = 1;

}  // namespace

// The order matters: the door file is read before InitDoor, so a missing one
// ends the run before any line is opened; the configuration is read after the
// line is open, so its failures end with the line given back untouched.
StartedCall StartUp(door::Door& door, CallRecord& record) {
  platform::Services& io = door.io;
  StartedCall call;
  call.info = ReadDoorInfo(io.files);
  record.door_file_read = true;
  record.speed = call.info.speed;
  record.level = call.info.level;
  door::InitDoor(door);
  if (door.LocalScreen == 1) io.console.ShowCursor();
  if (call.info.speed != 0) {
    door.Baud = call.info.speed;
    door.Port = kCallerPort;
  }
  io.line.OpenPort(door.Port, door.LineStatus, door.DataBits, door.Parity, door.Baud,
                   door.Handshake, kDriveDirectly);
  io.line.SetCarrierAction(kDropOnDeadLine);
  door.InputFlags = door::kInputWipePreset;
  call.config = ReadGateConfig(io.files);
  record.password_hash_disabled =
      ClassifyPasswordItem(call.config.password) == PasswordItem::kDisabledHash;
  return call;
}

// The outcomes end the program by throwing platform::ProgramEnded; every
// other escape is a run-time failure (bad_alloc included). Before the
// challenge (and after an acceptance) it takes the quiet error ending, and
// the caller goes on as after a pass-by; once a flagged caller has been
// challenged and not accepted it hangs the caller up as a rejection does, so
// a failure can never let an unverified caller through.
//
// A flagged caller's challenge begins with the tally, before the title: a
// caller locked out is asked nothing, and VerifyCaller counts any other as
// failed from before the account prompt until an acceptance, so a crash or
// SIGKILL counts without any work of the crash path's. A failure once the
// challenge began is recorded before the hang-up.
CallRecord RunCall(platform::Services& services, platform::WallClock& wall) {
  door::Door door(services);
  CallRecord record;
  std::optional<ChallengeTally> tally;
  try {
    StartedCall call = StartUp(door, record);
    // The configured secrets are wiped on every way out; VerifyCaller wipes
    // them itself as soon as the answers are compared.
    platform::WipeOnExit account_wipe(call.config.account);
    platform::WipeOnExit password_wipe(call.config.password);
    if (call.info.level == call.config.flagged_level) {
      tally.emplace(services, wall);
      if (tally->Check(record)) {
        platform::WipeText(call.config.account);
        platform::WipeText(call.config.password);
        RejectLockedOut(door, record);
      }
      VerifyCaller(door, call.config, record, *tally);
    }
    platform::WipeText(call.config.account);
    platform::WipeText(call.config.password);
    PassBy(door, record);
  } catch (const platform::ProgramEnded&) {
    return record;
  } catch (const std::exception& failure) {
    record.failure = failure.what();
    record.abort_word = door.AbortWord;
    if (record.challenged && record.outcome != Outcome::kAccepted) {
      if (tally) tally->Failed(TallyKind::kError, record);
      record.outcome = Outcome::kChallengeFailure;
      HangUpAfterFailure(door);
    } else {
      record.outcome = Outcome::kQuietEnding;
      ErrorEnding(door, record.output_begun);
    }
  }
  return record;
}

// The system's calendar dates the tally's entries.
CallRecord RunCall(platform::Services& services) {
  platform::SystemWallClock wall;
  return RunCall(services, wall);
}

int RunGate(platform::Services& services) { return ExitStatus(RunCall(services)); }

}  // namespace gate
