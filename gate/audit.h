#pragma once

// The sysop's record of a run in the system log.

#include <filesystem>
#include <optional>
#include <string>

#include "gate/outcome.h"
#include "platform/line/line_settings.h"

namespace gate {

// What the program saw of a run besides its record: where it ran and which
// kind of line it opened.
struct RunPlace {
  std::filesystem::path node_dir;
  // The line once OpenPort was through (kNone on a local call); empty when
  // the run ended before that.
  std::optional<platform::LineKind> line;
};

// The one line the system log gets for a run: the node directory, the kind
// of line, the door file's speed and level, and how the run ended (with the
// wait that ended the dialog, or the cause of a quiet ending). It never holds
// anything a caller typed nor any item of SECURE.DAT; control bytes are
// written as \xNN so a strange path cannot forge a second line.
std::string AuditLine(const CallRecord& record, const RunPlace& place);

// The syslog priority of that line: LOG_INFO for a caller who goes on,
// LOG_NOTICE for a rejection, LOG_ERR for a quiet ending, a failure during
// the challenge, a configuration that locks every flagged caller out, or a
// tally of failed challenges that could not be read or written.
int AuditPriority(const CallRecord& record);

// The record of a run that ended before the gate's own run could start
// (`cause` says why): a quiet ending.
CallRecord SetUpFailure(const std::string& cause);

}  // namespace gate
