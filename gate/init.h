#pragma once

// `gate --init`: sets up a node directory for the gate.

#include <ostream>

#include "gate/command_line.h"

namespace gate {

// Every item is taken from a file the options name or asked for on the
// terminal (/dev/tty; the password twice and not shown), never from the
// arguments, and refused with a message when a caller could not type it or
// SECURE.DAT's reader would not give it back as written; only then is
// anything made: the node directory, dosdevices/c: (to --drive-c, by
// default a drive_c folder beside the node), OT/DISPLAY on drive C,
// SECURE.DAT with the password as a hash of the system's preferred method
// (mode 0600, written under a temporary name and renamed), and GATE.INI with
// the board's name (--board), the pause (--pause) and the lockout's keys
// (those the options give, or every default for a node without the file). Folders are made 0755 (or
// tighter, by the umask), so nothing is writable by others whatever the
// umask. An existing SECURE.DAT,
// also one that appears while the questions are asked, or a c: link that
// leads elsewhere than --drive-c, is kept unless `force`. Ends with the
// report of `gate --check`.
//
// Returns the exit status: that of the check (0 armed, 1 not), or 2 when
// an item was refused or nothing could be made; `out` gets what was made
// and the report, `err` what went wrong.
int RunInit(const InitOptions& options, std::ostream& out, std::ostream& err);

}  // namespace gate
