// The probes of a node's files for `gate --check`: SECURE.DAT read once,
// the door file, the board's name, drive C and the message file, and whether
// this user can make the files a call needs in the node.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "gate/board_name.h"
#include "gate/check.h"
#include "gate/check_parts.h"
#include "gate/door_info.h"
#include "gate/gate_config.h"
#include "gate/texts.h"
#include "platform/base/dos_names.h"
#include "platform/files/file_io.h"
#include "platform/files/item_reader.h"

namespace gate::check {
namespace {

namespace fs = std::filesystem;

// The read bits of the group and of others.
constexpr mode_t kOthersMayRead = S_IRGRP | S_IROTH;

// Who may read SECURE.DAT (a warning: the items are secrets) and who may
// change it (an error: they could put in a password of their own).
void CheckConfigMode(const fs::path& path, const struct stat& info, CheckReport& report) {
  // The mask is octal 044: mode 0640 leaves 040 and warns, mode 0600 leaves 0 and adds nothing.
  if ((info.st_mode & kOthersMayRead) != 0) {
    Add(report, Severity::kWarning,
        std::string(kConfigFile) + " can be read by others than its owner (mode " +
            ModeText(info.st_mode) + "): chmod 600 " + path.string());
  }
  std::vector<std::string> writers = OtherWriters(path, info, info.st_uid, report);
  if (!writers.empty()) {
    AddError(report, Harm::kOthersPass,
             std::string(kConfigFile) + " can be changed by " + Joined(writers) +
                 ", not only by its owner (mode " + ModeText(info.st_mode) +
                 "): they can put in a password of their own; chmod go-w " + path.string());
  }
}

// A SECURE.DAT that is a link is usually one file that several nodes share
// (run-gate --secure makes such links): --init on this node would put a
// file of its own in the link's place and leave the shared one as it is.
void NoteSharedConfig(const fs::path& path, CheckReport& report) {
  std::error_code error;
  // symlink_status looks at the link itself, where status would describe its target and never say
  // symlink. When the look fails the type is not symlink either, so the note is left out without
  // an error.
  if (!fs::is_symlink(fs::symlink_status(path, error))) return;
  // read_symlink gives the target as the link stores it, so a relative link appears as a relative
  // path in the note.
  fs::path target = fs::read_symlink(path, error);
  if (error) return;
  Add(report, Severity::kNote,
      std::string(kConfigFile) + " is a link to " + target.string() +
          ", which other nodes may share: gate --init --force on this node puts a file of its"
          " own in the link's place; to change the shared items, change " + target.string() +
          " itself");
}

// The message file of a rejected caller and why it would be lost; the gate
// appends to a regular file only, never through a link.
void CheckMessageFile(const platform::Files& files, CheckReport& report) {
  fs::path message;
  // Caught here so that a name that does not resolve costs this probe alone; let through, it would
  // end CheckNodeFiles before the lockout probe.
  try {
    message = files.Resolve(kMessageFile);
  } catch (const std::exception& failure) {
    Add(report, Severity::kWarning, std::string("the message file: ") + failure.what());
    return;
  }
  std::error_code error;
  // Links are resolved in the folder part alone and the file name is put back unresolved. With the
  // whole path resolved, a message file that is a link would turn into its target and the symbolic
  // link test below could not see it.
  fs::path folder = fs::weakly_canonical(message.parent_path(), error);
  if (error) folder = message.parent_path();
  message = folder / message.filename();
  std::string lost = ": a rejected caller's message would be lost (the caller is still hung up)";
  std::string remove = "; remove it (rm " + message.string() +
                       "): the gate makes a file of its own at the first message";
  struct stat info {};
  // stat follows links, so a display folder reached through a link to a directory passes.
  if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    Add(report, Severity::kWarning,
        "the display folder " + folder.string() + " is missing" + lost + "; make it: mkdir -p " +
            folder.string());
    return;
  }
  // lstat, so that a link to a missing file still counts as existing. When it fails, `info` may
  // still describe the folder, which is why each test of `info` below asks `exists` first.
  bool exists = lstat(message.c_str(), &info) == 0;
  // The order of these tests matters. A link is not a regular file either, so it must be caught
  // first to get its own advice, and access follows links, so permissions are asked after links
  // are ruled out.
  if (exists && S_ISLNK(info.st_mode)) {
    AddError(report, Harm::kMessagesLost,
             message.string() + " is a symbolic link, which the gate does not append through" +
                 lost + remove);
  } else if (exists && !S_ISREG(info.st_mode)) {
    AddError(report, Harm::kMessagesLost,
             message.string() + " is not a regular file" + lost + "; move it away (mv " +
                 message.string() + " elsewhere): the gate makes a file of its own at the first"
                 " message");
  } else if (exists && info.st_nlink > 1) {
    AddError(report, Harm::kMessagesLost,
             message.string() + " is one of " + std::to_string(info.st_nlink) +
                 " names of one file (a hard link, which could be any file of this user's),"
                 " which the gate does not append to" + lost + remove);
  } else if (exists && access(message.c_str(), W_OK) != 0) {
    Add(report, Severity::kWarning,
        "this user cannot append to " + message.string() + " (" + std::strerror(errno) + ")" +
            lost);
  } else if (!exists && access(folder.c_str(), W_OK | X_OK) != 0) {
    // Making a file in a folder takes both write and search permission on it, hence W_OK with
    // X_OK; for a file that exists, write permission on the file itself is what counts.
    Add(report, Severity::kWarning,
        "this user cannot create " + message.string() + " (" + std::strerror(errno) + ")" +
            lost);
  } else {
    Add(report, Severity::kOk,
        "messages go to " + message.string() + (exists ? "" : " (made at the first message)"));
  }
}

// What to do about a SECURE.DAT the gate cannot read: make one where there
// is none, let the doors' user read one it may not, and else write it anew.
std::string ConfigRemedy(const fs::path& path, const fs::path& node) {
  struct stat info {};
  // lstat, so that a link whose target is gone is not taken for an absent file: it goes on to the
  // next test and gets advice that fits a link.
  if (lstat(path.c_str(), &info) != 0) return "make it: gate --init " + node.string();
  // For a link, stat also refills `info` with the target's data, so the regular file test after
  // this judges the shared file and not the link. For anything else the stat is skipped and `info`
  // stays as lstat left it.
  if (S_ISLNK(info.st_mode) && stat(path.c_str(), &info) != 0) {
    return "it is a link to a file that is not there: put the shared file back, or give this"
           " node one of its own: gate --init --force " + node.string();
  }
  if (S_ISREG(info.st_mode) && access(path.c_str(), R_OK) != 0) {
    return "the user the doors run as must own it: chown " + UserName(geteuid()) + " " +
           path.string() + "; chmod 600 " + path.string();
  }
  // What reaches this point is something other than a regular file, such as a directory, or a file
  // this user may read whose reading still failed.
  return "write it anew: gate --init --force " + node.string();
}

}  // namespace

void CheckConfigFile(const platform::Files& files, CheckReport& report) {
  fs::path path = files.Resolve(kConfigFile);
  struct stat info {};
  // The optional lets the reader be made inside the try, where a failure becomes a finding, and
  // still be used after it.
  std::optional<platform::ItemReader> reader;
  try {
    // `info` is filled along with the read, and CheckConfigMode judges that same data instead of
    // looking the path up a second time.
    reader.emplace(ReadConfigFile(files, &info));
  } catch (const std::exception& failure) {
    AddError(report, Harm::kNotChallenged,
             std::string("the gate would end quietly: ") + failure.what() + "; " +
                 ConfigRemedy(path, files.Base()));
    return;
  }
  GateConfig config;
  ConfigSpans spans;
  // When the items do not read, the probe ends here: neither the file's mode nor the items are
  // judged, and no line says which file SECURE.DAT is.
  if (!ReadItems(*reader, config, spans, report)) return;
  Add(report, Severity::kOk, std::string(kConfigFile) + " is " + path.string());
  NoteSharedConfig(path, report);
  CheckConfigMode(path, info, report);
  JudgeItems(config, spans, report, HashCanMatch, PasswordMatches);
}

// Runs after CheckConfigFile, since the verdict on the last caller needs the flagged level that
// the report holds once SECURE.DAT has been read.
void CheckDoorFile(platform::Files& files, const fs::path& node, CheckReport& report) {
  // No door file is the normal state of a node between calls, so it is a note and does not make
  // the check fail.
  if (!platform::FindEntry(node, kDoorInfoFile)) {
    Add(report, Severity::kNote,
        std::string("no ") + std::string(kDoorInfoFile) +
            " now: the host (or gate-adapter) writes it for each call");
    return;
  }
  DoorInfo info;
  try {
    info = ReadDoorInfo(files);
    // CloseAll runs on both ways out, because the probes that follow share this same `files`.
    files.CloseAll();
  } catch (const std::exception& failure) {
    files.CloseAll();
    AddError(report, Harm::kNotChallenged,
             std::string("the gate would end quietly on this door file: ") + failure.what() +
                 "; run-gate (or gate-adapter) writes it for each call: remove this one"
                 " (rm " + files.Resolve(kDoorInfoFile).string() +
                 "), and if a call leaves it so again, see run-gate.log");
    return;
  }
  std::string text = std::string(kDoorInfoFile) + " (of the last call): speed " +
                     std::to_string(info.speed) + (info.speed == 0 ? " (a local call)" : "") +
                     ", level " + std::to_string(info.level);
  // Without a flagged level the line stops after the caller's level. With flagged level 20, a door
  // file of speed 0 and level 20 ends "speed 0 (a local call), level 20: that caller would be
  // challenged"; level 30 ends "would pass by". Both are kOk, as neither is a fault of the node.
  if (report.flagged_level) {
    text += info.level == *report.flagged_level ? ": that caller would be challenged"
                                                 : ": that caller would pass by";
  }
  Add(report, Severity::kOk, text);
}

void CheckDrive(const platform::Files& files, const fs::path& node, CheckReport& report) {
  std::optional<fs::path> entry = DriveCEntry(node);
  std::error_code error;
  // The entry is empty both when dosdevices itself is missing and when it has no c: in it.
  if (!entry) {
    Add(report, Severity::kWarning, "drive C: no dosdevices/c:, so drive C is /");
  } else if (fs::is_symlink(fs::symlink_status(*entry, error))) {
    Add(report, Severity::kOk,
        "drive C: dosdevices/c: -> " + fs::read_symlink(*entry, error).string());
  } else {
    Add(report, Severity::kOk, "drive C: dosdevices/c: is a folder of its own");
  }
  // Asked whatever drive C turned out to be, since a missing link is a warning and messages may
  // still have a place to go.
  CheckMessageFile(files, report);
}

// CheckNode skips this for root, whom access would let through whatever the modes say. Permissions
// are asked about and no trial file is made, so the node stays unchanged.
void CheckNodeWritable(const fs::path& node, CheckReport& report) {
  std::string user = UserName(geteuid());
  std::string name_it = " (the user the doors run as)";
  if (access(node.c_str(), W_OK | X_OK) != 0) {
    // The reason is copied at once, because the calls that build the message may change errno.
    std::string why = std::strerror(errno);
    AddError(report, Harm::kNotChallenged,
             "this user (" + user + ") cannot make files in the node directory (" + why +
                 "): gate-adapter cannot put the call's " +
                 std::string(kDoorInfoFile) + " and line link there, so every call ends with the"
                 " caller not challenged (and a rejection cannot leave HANGUP.NOW); chown " +
                 user + " " + node.string() + name_it);
    // dosdevices is not looked at once the node directory fails, so its own error can first appear
    // in the check after the chown.
    return;
  }
  std::optional<fs::path> devices = platform::FindEntry(node, platform::kDosDevices);
  // A node without dosdevices adds nothing here; the folder is tested when it exists.
  if (devices && access(devices->c_str(), W_OK | X_OK) != 0) {
    std::string why = std::strerror(errno);
    AddError(report, Harm::kNotChallenged,
             "this user (" + user + ") cannot make files in dosdevices (" + why +
                 "): gate-adapter cannot link the caller's line there, so"
                 " every remote call ends with the caller not challenged; chown " + user + " " +
                 devices->string() + name_it);
  }
}

}  // namespace gate::check
