#pragma once

// Which of a node's drop files to read, and whether a drop file can be the
// one a host wrote for this call. Plain code over names, times and what was
// found about the descriptors; looking at the directory is the caller's.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "adapter/drop_file.h"

namespace adapter {

inline constexpr std::int64_t kNanosPerSecond = 1000000000;

// A drop file found in the node directory.
struct DropCandidate {
  std::string name;
  DropFormat format = DropFormat::kDoor32;
  // Modification time in nanoseconds.
  std::int64_t modified = 0;
  // The file names an open stream socket of this process: the caller's
  // connection, live now.
  bool names_live_socket = false;
};

// How far apart the drop files of one call can be written. A host writes all
// of its forms one after the other just before it starts the door (Magicka
// writes three within a second); a file written longer before the newest is
// another call's, or another door's.
inline constexpr std::int64_t kOneCallSpread = 5 * kNanosPerSecond;

// The candidates written within kOneCallSpread of the newest: the files of
// the newest call, among which what each says about the line decides.
std::vector<std::size_t> NewestCallFiles(const std::vector<DropCandidate>& candidates);

// The index of the drop file to read: among the newest call's files the one
// that names a live socket, since only it tells the caller's connection;
// between equals the newer, then DOOR32.SYS (it names the socket), then the
// lower name. A file of an older call never beats a newer one: a node
// directory that all doors share can hold another door's drop file for days.
// Empty when there is none.
std::optional<std::size_t> ChooseDropFile(const std::vector<DropCandidate>& candidates);

// How long before the door starts a host writes its drop file, at most, by
// default. Hosts write it just before they start the door, well within a
// second even on a loaded machine; the bound leaves room for a busy machine
// and for file systems that keep times in whole or even seconds, and is far
// shorter than a caller's hang-up and a new caller's logon on the same node.
inline constexpr int kDefaultMaxAgeSeconds = 30;
// The largest bound the door command takes: a day.
inline constexpr int kMaxAgeLimitSeconds = 86400;

// Why a drop file last modified at `modified` cannot have been written for a
// call starting at `now` (both in nanoseconds): written more than
// `max_age_seconds` before, or dated that far ahead of the clock (a file
// from the future says nothing of when it was written: the clock was set
// back, or the file was dated by hand). Empty when it can be this call's.
std::string AgeProblem(std::int64_t modified, std::int64_t now, int max_age_seconds);

// A span of time as a sysop reads it: "45 s", "12 min 5 s", "3 h 12 min",
// "4 days 2 h".
std::string SpanText(std::int64_t nanos);

}  // namespace adapter
