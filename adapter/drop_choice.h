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

// How long before the door starts a host writes its drop file, at most, by
// default. Hosts write it just before they start the door, well within a
// second even on a loaded machine; the bound leaves room for a busy machine
// and for file systems that keep times in whole or even seconds, and is far
// shorter than a caller's hang-up and a new caller's logon on the same node.
inline constexpr int kDefaultMaxAgeSeconds = 30;
// The largest bound the door command takes: a day.
inline constexpr int kMaxAgeLimitSeconds = 86400;

// How far ahead of the clock a drop file of this call can be dated: a file
// written before the door started is dated before it, but the clock of the
// file server of a network file system may run a few seconds ahead of this
// machine's. A file dated further ahead was dated by another clock or by
// hand, or the clock was set back since: it says nothing of this call.
inline constexpr int kMaxAheadSeconds = 5;

// Why a drop file last modified at `modified` cannot have been written for a
// call starting at `now` (both in nanoseconds): written more than
// `max_age_seconds` before, or dated more than kMaxAheadSeconds ahead of
// the clock; the span never reads as the bound it is past ("31 s" for 30.4
// seconds past 30). Empty when it can be this call's.
std::string AgeProblem(std::int64_t modified, std::int64_t now, int max_age_seconds);

// The candidates that can be this call's: of an age AgeProblem takes, and
// written within kOneCallSpread of the newest of those. Among them what
// each says about the line decides.
std::vector<std::size_t> ThisCallsFiles(const std::vector<DropCandidate>& candidates,
                                        std::int64_t now, int max_age_seconds);

// The index of the drop file to read: among this call's files the one that
// names a live socket, since only it tells the caller's connection; between
// equals the newer, then DOOR32.SYS (it names the socket), then the lower
// name. A file of an older call never beats a newer one (a node directory
// that all doors share can hold another door's drop file for days), nor
// does one of an age that cannot be this call's, however new it looks.
// Empty when there is none.
std::optional<std::size_t> ChooseDropFile(const std::vector<DropCandidate>& candidates,
                                          std::int64_t now, int max_age_seconds);

// Why ChooseDropFile chose `chosen`, and what else is there, as the
// adapter's line says it: "the only drop file", "names the caller's socket;
// also there: door.sys dorinfo1.def", "the only one of this call; also
// there: DOOR32.SYS (written 3 days ago)".
std::string ChoiceReason(const std::vector<DropCandidate>& candidates, std::size_t chosen,
                         std::int64_t now, int max_age_seconds);

// A span of time as a sysop reads it: "45 s", "12 min 5 s", "3 h 12 min",
// "4 days 2 h", rounded to the nearest of its last unit.
std::string SpanText(std::int64_t nanos);

}  // namespace adapter
