#pragma once

#include <ostream>

#include "gate/command_line.h"

namespace gate {

// `gate --init`: sets up a node directory for the gate. Every item is taken
// from the options or asked for on the terminal (/dev/tty; the password
// twice and not shown) and refused with a message when a caller could not
// type it or SECURE.DAT's reader would not give it back as written; only
// then is anything made: the node directory, dosdevices/c: (to --drive-c,
// by default a drive_c folder beside the node), OT/DISPLAY on drive C, and
// SECURE.DAT with the password as a hash of the system's preferred method,
// mode 0600, written under a temporary name and renamed. An existing
// SECURE.DAT, or a c: link that leads elsewhere than --drive-c, is kept
// unless `force`. Ends with the report of `gate --check`.
//
// Returns the exit status: that of the check (0 armed, 1 not), or 2 when
// an item was refused or nothing could be made; `out` gets what was made
// and the report, `err` what went wrong.
int RunInit(const InitOptions& options, std::ostream& out, std::ostream& err);

}  // namespace gate
