// `gate --check`'s part on the lockout: the node's settings in GATE.INI, the
// tally of failed challenges on drive C and whether the door's user can keep
// it, and who is locked out now, until when.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

#include "gate/check.h"
#include "gate/check_parts.h"
#include "gate/tally.h"
#include "gate/tally_file.h"
#include "node/caller_identity.h"
#include "node/node_settings.h"
#include "platform/base/dos_names.h"

namespace gate::check {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUnrecorded =
    ": failed challenges go unrecorded and no caller is locked out (each call still challenges)";

// The node's lockout settings, and who besides the owner can change them;
// `rules` gets them.
bool CheckSettings(const platform::Files& files, CheckReport& report, TallyRules& rules) {
  node::NodeSettings settings = node::ReadNodeSettings(files);
  rules = RulesOf(settings.lockout);
  for (const std::string& problem : settings.problems) Add(report, Severity::kWarning, problem);
  std::optional<fs::path> file = platform::FindEntry(files.Base(), node::kNodeSettingsFile);
  struct stat info {};
  if (file && stat(file->c_str(), &info) == 0) {
    std::vector<std::string> writers = OtherWriters(*file, info, info.st_uid, report);
    if (!writers.empty()) {
      Add(report, Severity::kWarning,
          std::string(node::kNodeSettingsFile) + " can be changed by " + Joined(writers) + " (mode " +
              ModeText(info.st_mode) + "): they can turn the lockout off; chmod go-w " +
              file->string());
    }
  }
  std::string source = file ? std::string(node::kNodeSettingsFile) : "the default, no " +
                                                                   std::string(node::kNodeSettingsFile);
  if (!settings.lockout.on) {
    Add(report, Severity::kWarning,
        "lockout off (" + source + "): a flagged caller may try the account number and the"
        " password without limit, call after call");
    return false;
  }
  Add(report, Severity::kOk, "lockout (" + source + "): " + node::LockoutWords(settings.lockout));
  return true;
}

// The folder the tally lives in: there and writable, or makeable.
bool CheckTallyFolder(const fs::path& folder, CheckReport& report) {
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0) {
    fs::path above = folder.parent_path();
    while (!above.empty() && above != above.parent_path() && stat(above.c_str(), &info) != 0) {
      above = above.parent_path();
    }
    if (access(above.c_str(), W_OK | X_OK) != 0) {
      Add(report, Severity::kWarning,
          "this user cannot make " + folder.string() + " (" + std::strerror(errno) + ")" +
              std::string(kUnrecorded));
      return false;
    }
    return true;
  }
  if (!S_ISDIR(info.st_mode)) {
    Add(report, Severity::kWarning, folder.string() + " is not a folder" + std::string(kUnrecorded));
    return false;
  }
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    Add(report, Severity::kWarning,
        "this user cannot write in " + folder.string() + " (" + std::strerror(errno) + ")" +
            std::string(kUnrecorded));
    return false;
  }
  std::vector<std::string> writers = OtherWriters(folder, info, info.st_uid, report);
  if (!writers.empty()) {
    Add(report, Severity::kWarning,
        folder.string() + " can be written by " + Joined(writers) + " (mode " + ModeText(info.st_mode) +
            "): they can remove the tally and so end every lock; chmod go-w " + folder.string());
  }
  return true;
}

// The remedy for an entry of the tally this user may not use: the door's
// user keeps the tally, and the gate run as root leaves it to that user.
std::string ChownWords(const fs::path& path) {
  return "; chown " + UserName(geteuid()) + " " + path.string();
}

// TALLY.LCK opened as the gate opens it (read-write, never through a link,
// never waiting), but never made: the gate makes it where the folder lets
// it. A lock the door's user cannot open leaves every call without the
// lockout.
void CheckTallyLock(const fs::path& lock, CheckReport& report) {
  struct stat info {};
  if (lstat(lock.c_str(), &info) != 0) return;
  if (!S_ISREG(info.st_mode)) {
    Add(report, Severity::kWarning,
        lock.string() + " is not a regular file" + std::string(kUnrecorded));
    return;
  }
  int fd = open(lock.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd >= 0) {
    close(fd);
    return;
  }
  int error = errno;
  Add(report, Severity::kWarning,
      "this user cannot open " + lock.string() + " to take the tally's lock (" +
          std::strerror(error) + ")" + std::string(kUnrecorded) +
          (error == EACCES || error == EPERM ? ChownWords(lock) : ""));
}

// Whether this user may remove `entry` (`info` its status) from the folder
// of status `folder`, as unlink(2) and rename(2) over it decide: never a
// folder, and in a folder with the sticky bit only the entry's owner's or
// the folder's owner's (or root's).
bool MayRemove(const struct stat& folder, const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return false;
  uid_t user = geteuid();
  return user == 0 || (folder.st_mode & S_ISVTX) == 0 || info.st_uid == user ||
         folder.st_uid == user;
}

// Each write removes a TALLY.NEW left behind by a killed writer and renames
// the new one over TALLY.DAT: one the door's user cannot remove or replace
// makes every write fail.
void CheckTallyReplaceable(const TallyPlace& place, CheckReport& report) {
  struct stat folder {};
  if (stat(place.folder.c_str(), &folder) != 0) return;
  struct stat info {};
  if (lstat(place.next.c_str(), &info) == 0 && !MayRemove(folder, info)) {
    if (S_ISDIR(info.st_mode)) {
      Add(report, Severity::kWarning,
          place.next.string() + " is a folder, which the gate cannot remove to write the tally" +
              std::string(kUnrecorded) + "; rm -r " + place.next.string());
    } else {
      Add(report, Severity::kWarning,
          "this user cannot remove " + place.next.string() + " (the user " +
              UserName(info.st_uid) + "'s, in a folder with the sticky bit), as each write"
              " of the tally must" + std::string(kUnrecorded) + ChownWords(place.next));
    }
  }
  if (lstat(place.file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && !MayRemove(folder, info)) {
    Add(report, Severity::kWarning,
        "this user cannot replace " + place.file.string() + " (the user " +
            UserName(info.st_uid) + "'s, in a folder with the sticky bit), as each write of"
            " the tally must" + std::string(kUnrecorded) + ChownWords(place.file));
  }
}

// How the sysop names the caller to the reset command: a name may hold
// anything the shell reads, so it is one quoted word (and "#N" too, which
// the shell would take for a comment).
std::string ResetWords(const node::CallerIdentity& caller) {
  if (caller.Unnamed()) return "gate --reset-tries --unnamed";
  if (!caller.number.empty()) return "gate --reset-tries " + ShellWord("#" + caller.number);
  return "gate --reset-tries " + ShellWord(caller.name);
}

// Each caller locked out now, until when, and the tally's size.
void ReportCallers(const Tally& tally, const fs::path& file, std::int64_t now,
                   const TallyRules& rules, CheckReport& report) {
  int locked = 0;
  std::vector<node::CallerIdentity> callers = CallersOf(tally);
  for (const node::CallerIdentity& caller : callers) {
    CallerStanding standing = StandingOf(tally, caller, now, rules);
    if (!standing.locked) continue;
    ++locked;
    Add(report, Severity::kNote,
        node::CallerWords(caller) + " locked out until " + LockEndWords(standing.until, now) +
            " (lock " + std::to_string(standing.locks) + " in a row, after " +
            std::to_string(standing.failures) + " failed challenges): " + ResetWords(caller) +
            " clears it");
  }
  std::string count = std::to_string(callers.size()) +
                      (callers.size() == 1 ? " caller" : " callers");
  Add(report, Severity::kOk,
      "the tally of failed challenges is " + file.string() + " (" + count + ", " +
          std::to_string(locked) + " locked out now)");
}

// The tally's lock is held while its file is read or written: one
// descriptor more than a call needs otherwise. Below that the call still
// runs, without the lockout.
void CheckDescriptorsForTheTally(CheckReport& report) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  if (limit.rlim_cur != kDescriptorsNeeded) return;
  Add(report, Severity::kWarning,
      "the open-file limit " + std::to_string(limit.rlim_cur) +
          " leaves no descriptor for the tally's lock" + std::string(kUnrecorded) +
          " (raise it to " + std::to_string(kDescriptorsNeeded + 1) + " or more)");
}

}  // namespace

void CheckLockout(const platform::Files& files, CheckReport& report, std::int64_t now) {
  TallyRules rules;
  if (!CheckSettings(files, report, rules)) return;
  CheckDescriptorsForTheTally(report);
  TallyPlace place;
  try {
    place = LocateTally(files);
  } catch (const std::exception& failure) {
    Add(report, Severity::kWarning, "the tally: " + std::string(failure.what()) +
                                        std::string(kUnrecorded));
    return;
  }
  if (!CheckTallyFolder(place.folder, report)) return;
  CheckTallyLock(place.lock, report);
  CheckTallyReplaceable(place, report);
  struct stat info {};
  if (lstat(place.file.c_str(), &info) != 0) {
    Add(report, Severity::kOk,
        "no failed challenges recorded (" + place.file.string() + " is made at the first)");
    return;
  }
  Tally tally;
  try {
    tally = ReadTallyFile(place.file);
  } catch (const std::exception& failure) {
    Add(report, Severity::kWarning,
        "the tally: " + std::string(failure.what()) + std::string(kUnrecorded));
    return;
  }
  if (!tally.damaged_lines.empty()) {
    std::string lines;
    for (std::size_t line : tally.damaged_lines) {
      lines += (lines.empty() ? "" : ", ") + std::to_string(line);
    }
    Add(report, Severity::kWarning,
        place.file.string() + ": " + (tally.damaged_lines.size() == 1 ? "line " : "lines ") +
            lines + " do not read; the next call's write leaves them out");
  }
  ReportCallers(tally, place.file, now, rules, report);
}

}  // namespace gate::check
