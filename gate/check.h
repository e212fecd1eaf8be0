#pragma once

// `gate --check`: reads a node as the gate would and reports each finding,
// so a sysop learns of a setup that would switch the gate off before a
// flagged caller does.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gate/password_check.h"

namespace gate {

// How much a line of the report matters: only errors make the check fail.
enum class Severity { kOk, kNote, kWarning, kError };

// What an error lets happen, as the verdict names it: one phrase for all
// the errors of a kind. kUnstated stands for an error that names no harm of
// its own.
enum class Harm {
  kUnstated,
  kNotChallenged,   // a flagged caller goes on unchallenged
  kCannotPass,      // no flagged caller can pass
  kOthersPass,      // others can put in items of their own
  kPublishedPass,   // the items are the published example's
  kLineElsewhere,   // others can lead the line or drive C elsewhere
  kMessagesLost,    // a rejected caller's message is lost
  kMessagesOpen,    // others can remove or replace the messages
};

struct Finding {
  Severity severity;
  std::string text;
  Harm harm = Harm::kUnstated;
};

// Where syslog(3) sends the gate's record of each call.
inline constexpr std::string_view kLogSocket = "/dev/log";

// What the check reads of the system besides the node.
struct CheckSystem {
  std::uint64_t open_file_limit = 0;  // the soft limit of descriptors
  // Permissions are then root's, not the door's: what the user the doors
  // run as may do is not judged.
  bool root = false;
  std::filesystem::path log_socket{kLogSocket};
};

// This process's limits and user, and the system's log socket.
CheckSystem ThisSystem();

// The lowest open-file limit under which the gate still runs a whole call:
// standard input, output and error, the signal watch, the watch on the
// door's parent, the caller's line, the operator's terminal's own output,
// and one data file or the message file at a time; the system log is
// written after they are closed.
inline constexpr std::uint64_t kDescriptorsNeeded = 8;

// What the check found in a node.
struct CheckReport {
  std::filesystem::path node_dir;
  std::vector<Finding> findings;
  // The flagged level, when SECURE.DAT reads.
  std::optional<std::int16_t> flagged_level;
};

// Drive C's link in the node's dosdevices folder.
inline constexpr std::string_view kDriveC = "c:";

// The node's dosdevices/c: entry, in any letter case, when there is one.
std::optional<std::filesystem::path> DriveCEntry(const std::filesystem::path& node_dir);

// Reads the node as the gate would, through the gate's own readers and the
// platform's names (any letter case, dosdevices links, drive C), without
// sending or writing anything; the caller's line is opened only to ask it
// whether it is a terminal, and closed unchanged.
CheckReport CheckNode(const std::filesystem::path& node_dir, const CheckSystem& system);

// Whether libcrypt can check a hash item at all. The check asks libcrypt;
// a fuzz run of the judging hands in a quick stand-in, since hashing at a
// cost an item names can take as long as that item says.
using HashCheck = bool (*)(std::string_view hash);

// Whether a typed password fits the password item, as the gate compares
// them: PasswordMatches, or the fuzz run's stand-in, for the same reason.
using PasswordCheck = bool (*)(std::string_view typed, std::string_view configured);

// The items of the example node that the package installs and its README
// prints: a SECURE.DAT that still holds them lets in anyone who read them.
inline constexpr std::string_view kPublishedAccount = "1234";
inline constexpr std::string_view kPublishedPassword = "secret-pass";

// What the three items of SECURE.DAT (its text `bytes`) hold, read by the
// gate's own reader; never shows an item, and wipes what it read.
void CheckConfigItems(std::string_view bytes, CheckReport& report,
                      HashCheck can_match = HashCanMatch,
                      PasswordCheck matches = PasswordMatches);

// 0 when a flagged caller would be challenged and could pass, 1 when not.
int CheckStatus(const CheckReport& report);

// The report as the sysop reads it: one line a finding, then the verdict,
// which for a node that is not armed names what its errors let happen.
std::string FormatReport(const CheckReport& report);

}  // namespace gate
