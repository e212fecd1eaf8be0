#pragma once

// Finding, reading and checking the drop file of a call, and looking at the
// descriptors and links the line depends on: the adapter's work on the file
// system and the process, shared by gate-adapter and the door command
// run-gate. The decisions themselves are plain code elsewhere (drop_choice,
// line_plan).

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "adapter/drop_file.h"
#include "adapter/line_plan.h"
#include "adapter/options.h"

namespace adapter {

// A failure described by one line, for the adapter's standard error.
struct AdapterError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The drop file read for the call.
struct DropSource {
  std::filesystem::path path;
  // The file and why it was read, as the adapter's line names it:
  // "door32.sys (the only drop file)".
  std::string label;
  DropInfo info;
};

// The current time on the wall clock, in nanoseconds, as file times count.
std::int64_t WallClockNow();

// Reads the drop file for a call that starts at `now`: the one --drop names
// (a relative path from the working directory), else the best of the node
// directory's drop files that can be this call's (ChooseDropFile, every
// file's age judged first, with the descriptors their handles name looked
// at). Throws AdapterError or a RunTimeFailure with one line when there is
// none, it cannot be read or parsed, or it was not written for this call
// (AgeProblem with the --max-age bound).
DropSource LoadDropFile(const std::filesystem::path& node, const Options& options,
                        std::int64_t now);

// What descriptor `fd` of this process is.
DescriptorKind KindOf(std::int64_t fd);

// Everything PlanLine needs to know about the descriptors and the node's
// links (`devices` is the node's dosdevices folder, which may be missing).
// The descriptor is looked at first, while nothing of the caller's own is
// open that a drop file's number could name by chance.
LineFacts Probe(const DropInfo& info, const LineChoice& choice,
                const std::filesystem::path& devices);

}  // namespace adapter
