#pragma once

// The pieces `gate --check` is made of, each in a file of its own: the judge
// of SECURE.DAT's items (check_items.cpp), the probes of the node's files
// (check_files.cpp), of the folders it trusts (check_folders.cpp) and of its
// line (check_line.cpp), and the report (check_report.cpp). CheckNode
// (check.cpp) runs them in order.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "gate/check.h"
#include "gate/gate_config.h"
#include "platform/files/files.h"
#include "platform/files/item_reader.h"

namespace gate::check {

// Adds one line to the report.
void Add(CheckReport& report, Severity severity, std::string text);

// Adds an error that lets `harm` happen; its text ends with what to do.
void AddError(CheckReport& report, Harm harm, std::string text);

// The mode bits as chmod writes them, "0644".
std::string ModeText(mode_t mode);

// Names in a list as the report writes them: "a", "a and b", "a, b and c".
std::string Joined(const std::vector<std::string>& parts);

// `text` as one word of a POSIX shell's command line, whatever it holds: in
// single quotes, each single quote in it written as '\''.
std::string ShellWord(std::string_view text);

// Reads SECURE.DAT's items from `reader` as the gate does. False, with the
// error that the gate would end quietly, when the gate could not read them.
bool ReadItems(platform::ItemReader& reader, GateConfig& config, ConfigSpans& spans,
               CheckReport& report);

// Judges what the gate read: the flagged level, the account number and the
// password, from the items and from what each took of the text.
void JudgeItems(const GateConfig& config, const ConfigSpans& spans, CheckReport& report,
                HashCheck can_match, PasswordCheck matches);

// SECURE.DAT read once: where it is, who may read or change it, its items.
void CheckConfigFile(const platform::Files& files, CheckReport& report);

// The door file of the last call, when there is one.
void CheckDoorFile(platform::Files& files, const std::filesystem::path& node,
                   CheckReport& report);

// The board's name the completion screen gives.
void CheckBoardName(const platform::Files& files, CheckReport& report);

// The pause after the last screen the node's settings give.
void CheckPause(const platform::Files& files, CheckReport& report);

// Where COM2 leads and whether the gate could use it as the caller's line.
void CheckLine(const std::filesystem::path& node, CheckReport& report);

// Where drive C leads and whether a rejected caller's message can go there.
void CheckDrive(const platform::Files& files, const std::filesystem::path& node,
                CheckReport& report);

// The lockout's settings, whether the tally of failed challenges can be
// kept, and who is locked out at `now` (seconds since the epoch), until when.
void CheckLockout(const platform::Files& files, CheckReport& report, std::int64_t now);

// Whether this user can make files in the node directory and dosdevices,
// as gate-adapter does for every call (OTDOORS.DAT, the line link) and a
// rejection does (HANGUP.NOW).
void CheckNodeWritable(const std::filesystem::path& node, CheckReport& report);

// Whether anyone but root and the node's owner can change the node
// directory, dosdevices, the real folder of SECURE.DAT, the display folder
// or any folder above them.
void CheckFolders(const platform::Files& files, CheckReport& report);

// Who besides the owner, root and `trusted_user` can write what is at
// `path` (`info` its status), by its mode bits and its ACL: "everyone",
// "the group NAME", "the user NAME (by its ACL)"; empty when nobody. An ACL
// that cannot be read is a warning.
std::vector<std::string> OtherWriters(const std::filesystem::path& path, const struct stat& info,
                                      uid_t trusted_user, CheckReport& report);

// The login name of `uid`, or its number when it has none.
std::string UserName(uid_t uid);

// The name of group `gid`, or its number when it has none.
std::string GroupName(gid_t gid);

}  // namespace gate::check
