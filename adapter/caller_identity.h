#pragma once

// The caller's identity as the drop file gives it, as the bytes of
// OTCALLER.DAT, the per-call file beside OTDOORS.DAT from which the gate
// keeps its tally of failed challenges per caller.

#include <string>

#include "adapter/drop_file.h"

namespace adapter {

// OTCALLER.DAT for the call `info` describes: line 1 the user's number as
// decimal digits (empty when the drop file has none), line 2 the user's
// name, each ended by CR LF. The name is cleaned as the gate reads it
// (printable ASCII and bytes 0x80-0xFF kept, control bytes, tildes and grave
// accents left out, blanks at either end dropped, at most 40 bytes), so no
// field of the drop file, whatever its length or bytes, can add a line.
std::string CallerIdentityFile(const DropInfo& info);

}  // namespace adapter
