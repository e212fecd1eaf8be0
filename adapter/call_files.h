#pragma once

// The adapter's whole job for one call in a node directory: this call's drop
// file read, the line decided, and the gate's files for the call written
// (OTDOORS.DAT, the line links and marks, the board's name, the caller's
// number and name). OTDOORS.DAT, without which the gate challenges nobody
// and ends quietly, is absent from the start of the writing to its end, so
// an adapter stopped part-way (killed, even) leaves none; after a failure
// nothing of an earlier call is left for the gate to act on. gate-adapter
// and the door command run-gate both do it through here.

#include <filesystem>
#include <string>

#include "adapter/drop_source.h"
#include "adapter/line_plan.h"
#include "adapter/options.h"

namespace adapter {

// What the adapter read and wrote for the call.
struct Adapted {
  DropSource drop;
  LinePlan plan;
  // The line for the log: the drop file, why it was read, and what the line
  // is and why.
  std::string report;
};

// Reads this call's drop file and decides the line, writing nothing: the
// descriptors the drop file names are looked at before the caller of this
// function opens any of its own. Throws AdapterError or a run-time failure
// with one line saying what is wrong.
Adapted InspectCall(const std::filesystem::path& node_dir, const Options& options);

// Writes the call's files as `adapted` says: OTDOORS.DAT is removed first
// and written last, so until this returns there is none. Throws as
// InspectCall does, and leaves the removal of the rest to the caller
// (RemoveLeftovers).
void WriteCall(const std::filesystem::path& node_dir, const Adapted& adapted);

// Removes OTDOORS.DAT and the per-call links and marks of an earlier call,
// so that a gate started after a failure ends quietly instead of acting on
// an earlier caller's values.
void RemoveLeftovers(const std::filesystem::path& node_dir) noexcept;

// The whole job for `node_dir`: an earlier call's OTDOORS.DAT removed, then
// InspectCall and WriteCall; after a failure the leftovers are removed and
// the failure thrown on.
Adapted AdaptCall(const std::filesystem::path& node_dir, const Options& options);

}  // namespace adapter
