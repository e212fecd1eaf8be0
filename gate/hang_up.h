#pragma once

// Hanging a challenged caller up: the hang-up mark for hosts that watch for
// it, the line's own hang-up, and the crash path's, which is armed from the
// moment a flagged caller is challenged until the caller is accepted, so
// that no way out but an acceptance hands the caller back to the board.

#include "format1/door.h"

namespace gate {

// The challenge begins: from now on a fatal signal hangs the line up and
// leaves the hang-up mark.
void ArmHangUpOnCrash(door::Door& door);
// The caller is accepted: a fatal signal no longer hangs up.
void DisarmHangUpOnCrash();

// Leaves the hang-up mark, on every call: a rejection is always a hang-up
// asked of the host. One that cannot be made costs nothing else. It never
// follows a link nor waits for a FIFO's reader.
void LeaveHangUpMark(door::Door& door) noexcept;

// Drops DTR and closes the line, each step guarded so neither failing can
// keep the other from running.
void HangUp(door::Door& door) noexcept;

// The way out of a run-time failure after the challenge began: the files
// are closed, the mark is left and the line hung up, and nothing is shown.
void HangUpAfterFailure(door::Door& door) noexcept;

}  // namespace gate
