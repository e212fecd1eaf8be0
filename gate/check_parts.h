#pragma once

// The pieces `gate --check` is made of, each in a file of its own: the judge
// of SECURE.DAT's items (check_items.cpp), the probes of the node's files
// (check_files.cpp) and of its line (check_line.cpp), and the report
// (check_report.cpp). CheckNode (check.cpp) runs them in order.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "gate/check.h"
#include "gate/gate_config.h"
#include "platform/files/files.h"
#include "platform/files/item_reader.h"

namespace gate::check {

// Adds one line to the report.
void Add(CheckReport& report, Severity severity, std::string text);

// The mode bits as chmod writes them, "0644".
std::string ModeText(mode_t mode);

// Reads SECURE.DAT's items from `reader` as the gate does. False, with the
// error that the gate would end quietly, when the gate could not read them.
bool ReadItems(platform::ItemReader& reader, GateConfig& config, ConfigSpans& spans,
               CheckReport& report);

// Judges what the gate read: the flagged level, the account number and the
// password, from the items and from what each took of the text.
void JudgeItems(const GateConfig& config, const ConfigSpans& spans, CheckReport& report,
                HashCheck can_match);

// SECURE.DAT read once: where it is, who may read or change it, its items.
void CheckConfigFile(const platform::Files& files, CheckReport& report);

// The door file of the last call, when there is one.
void CheckDoorFile(platform::Files& files, const std::filesystem::path& node,
                   CheckReport& report);

// The board's name the completion screen gives.
void CheckBoardName(const platform::Files& files, CheckReport& report);

// Where COM2 leads and whether the gate could use it as the caller's line.
void CheckLine(const std::filesystem::path& node, CheckReport& report);

// Where drive C leads and whether a rejected caller's message can go there.
void CheckDrive(const platform::Files& files, const std::filesystem::path& node,
                CheckReport& report);

// The lockout's settings, whether the tally of failed challenges can be
// kept, and who is locked out at `now` (seconds since the epoch), until when.
void CheckLockout(const platform::Files& files, CheckReport& report, std::int64_t now);

// Whether a rejection can leave HANGUP.NOW in the node directory.
void CheckNodeWritable(const std::filesystem::path& node, CheckReport& report);

// Whether anyone but their owner (and root) can change the node directory
// or its dosdevices folder.
void CheckNodeWriters(const std::filesystem::path& node, CheckReport& report);

// Who besides the owner (and root) can write what `info` describes:
// "everyone", "the group NAME", or empty when nobody.
std::string OtherWriters(const struct stat& info);

}  // namespace gate::check
