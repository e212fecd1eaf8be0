// The hang-up of a challenged caller, on the normal way, after a failure and
// from the crash path.

#include "gate/hang_up.h"

#include <cstdint>
#include <exception>

#include "node/node_files.h"
#include "node/node_writes.h"
#include "platform/base/crash_path.h"
#include "tools2/watchdogs.h"

namespace gate {
namespace {

constexpr std::int16_t kDtrDown = 0;

}  // namespace

// A local call leaves the mark too: on a pty host the "local" console may be
// the caller's own line, and the host is the one that can hang up.
void ArmHangUpOnCrash(door::Door& door) {
  platform::RememberHangUpMark(node::HangUpMarkPath(door.io.files.Base()), node::kFileMode);
  platform::ArmCrashHangUp(true);
}

void DisarmHangUpOnCrash() { platform::ArmCrashHangUp(false); }

void LeaveHangUpMark(door::Door& door) noexcept {
  try {
    node::LeaveHangUpMark(door.io.files.Base());
  } catch (const std::exception&) {
    // No room for the path: the line's own hang-up still follows.
  }
}

void HangUp(door::Door& door) noexcept {
  try {
    door.io.line.SetDtr(kDtrDown);
  } catch (const std::exception&) {
    // Closing the line below still ends the call.
  }
  try {
    door::CloseLine(door);
  } catch (const std::exception&) {
    // Nothing left to try; the program ends.
  }
}

// The mark comes first, as in a rejection, so that a host that watches for
// it hangs up even if the line's own hang-up fails.
void HangUpAfterFailure(door::Door& door) noexcept {
  try {
    door.io.files.CloseAll();
  } catch (const std::exception&) {
    // The hang-up below matters more.
  }
  LeaveHangUpMark(door);
  HangUp(door);
}

}  // namespace gate
