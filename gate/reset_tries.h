#pragma once

// `gate --reset-tries CALLER [NODE_DIR]`: the sysop clears a caller's entries
// in the tally of failed challenges, a lock included, as an acceptance does.

#include <ostream>

#include "gate/command_line.h"

namespace gate {

// Clears the entries of the caller `options` names (a name in any letter
// case, "#N" for the user's number N, or the unnamed callers) under the
// tally's lock, and says what it did. Run as root, the tally stays the door
// user's. Returns the exit status: 0 cleared, 1 nothing recorded for that
// caller, 2 the tally could not be read or changed.
int RunResetTries(const ResetTriesOptions& options, std::ostream& out, std::ostream& err);

}  // namespace gate
