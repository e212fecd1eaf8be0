#pragma once

// The call's outcome record, OUTCOME.DAT: a positive statement of how one
// call ended, tied to that call, for a host step that acts after the door
// (ENiGMA½'s hang-up step) and for the sysop. A caller goes on only where the
// record of this very call says so; no record, or another call's, is no
// acceptance.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace node {

// How a call ended, as the host is to treat the caller.
enum class CallEnd {
  kPassedBy,       // the level is not flagged: the caller goes on
  kAccepted,       // the caller passed the challenge and goes on
  kRejected,       // the caller failed (or a failure after the challenge): hung up
  kNotChallenged,  // the gate could not run: the caller was not challenged
};

// One call's record.
struct Outcome {
  // The call: when its door command (or gate) started, in milliseconds of
  // the wall clock, and that process's id.
  std::int64_t started_ms = 0;
  long process = 0;
  // The caller as the host's drop file names them: the user's number (digits
  // or empty) and name, as the adapter cleaned them.
  std::string user;
  std::string name;
  std::int64_t ended_ms = 0;
  CallEnd end = CallEnd::kNotChallenged;
  // The caller is to be hung up (HANGUP.NOW was left, the socket shut down).
  bool hang_up = false;
};

// The call's id as the record and the log give it: "<started_ms>-<process>".
std::string CallId(const Outcome& outcome);

// The word for `end` in the record: "passed-by", "accepted", "rejected",
// "not-challenged".
std::string_view CallEndWord(CallEnd end);

// The record's bytes: one "key=value" line each, LF.
std::string OutcomeText(const Outcome& outcome);

// The record read back; empty when the bytes are not a whole record.
std::optional<Outcome> ParseOutcome(std::string_view bytes);

// The record in `node`, when there is a whole one (a regular file, not
// followed through a link).
std::optional<Outcome> ReadOutcome(const std::filesystem::path& node);

// Writes the record of `node` whole (a reader sees the old one or the new).
// A failure is a run-time failure naming the file.
void WriteOutcome(const std::filesystem::path& node, const Outcome& outcome);

// The wall clock in milliseconds since the epoch.
std::int64_t WallClockMs();

}  // namespace node
