// The hang-up of a challenged caller, on the normal way, after a failure and
// from the crash path.

#include "gate/hang_up.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <exception>
#include <filesystem>

#include "platform/base/crash_path.h"
#include "tools2/watchdogs.h"

namespace gate {
namespace {

constexpr std::int16_t kDtrDown = 0;
constexpr mode_t kHangUpMarkMode = 0644;

std::filesystem::path MarkPath(door::Door& door) { return door.io.files.Base() / kHangUpMark; }

}  // namespace

// The mark's path is only kept for a remote call: a local call has no
// caller to hang up, and a host has nothing to read in the mark.
void ArmHangUpOnCrash(door::Door& door) {
  platform::RememberHangUpMark(door.Port != 0 ? MarkPath(door) : std::filesystem::path(),
                               kHangUpMarkMode);
  platform::ArmCrashHangUp(true);
}

void DisarmHangUpOnCrash() { platform::ArmCrashHangUp(false); }

// A link under the name would make the door create or touch what it names,
// and a FIFO would hold the door until a reader came.
void LeaveHangUpMark(door::Door& door) noexcept {
  if (door.Port == 0) return;
  try {
    std::filesystem::path mark = MarkPath(door);
    int fd = open(mark.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                  kHangUpMarkMode);
    if (fd >= 0) close(fd);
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
