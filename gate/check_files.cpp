// The probes of a node's files for `gate --check`: SECURE.DAT read once,
// the door file, the board's name, drive C and the message file, and who
// besides the owner can change the node.

#include <grp.h>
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
constexpr std::size_t kGroupNameRoom = 1024;

// The name of group `gid`, or its number when it has none.
std::string GroupName(gid_t gid) {
  group entry{};
  group* found = nullptr;
  std::vector<char> room(kGroupNameRoom);
  if (getgrgid_r(gid, &entry, room.data(), room.size(), &found) == 0 && found != nullptr) {
    return found->gr_name;
  }
  return std::to_string(gid);
}

// Who may read SECURE.DAT (a warning: the items are secrets) and who may
// change it (an error: they could put in a password of their own).
void CheckConfigMode(const fs::path& path, const struct stat& info, CheckReport& report) {
  if ((info.st_mode & kOthersMayRead) != 0) {
    Add(report, Severity::kWarning,
        std::string(kConfigFile) + " can be read by others than its owner (mode " +
            ModeText(info.st_mode) + "): chmod 600 " + path.string());
  }
  std::string writers = OtherWriters(info);
  if (!writers.empty()) {
    Add(report, Severity::kError,
        std::string(kConfigFile) + " can be changed by " + writers + ", not only by its owner (mode " +
            ModeText(info.st_mode) + "): they can put in a password of their own; chmod go-w " +
            path.string());
  }
}

// A SECURE.DAT that is a link is usually one file that several nodes share
// (run-gate --secure makes such links): --init on this node would put a
// file of its own in the link's place and leave the shared one as it is.
void NoteSharedConfig(const fs::path& path, CheckReport& report) {
  std::error_code error;
  if (!fs::is_symlink(fs::symlink_status(path, error))) return;
  fs::path target = fs::read_symlink(path, error);
  if (error) return;
  Add(report, Severity::kNote,
      std::string(kConfigFile) + " is a link to " + target.string() +
          ", which other nodes may share: gate --init --force on this node puts a file of its"
          " own in the link's place; to change the shared items, change " + target.string() +
          " itself");
}

// A folder that others can write lets them rename what is in it away and
// put their own in its place.
void CheckFolderWriters(const fs::path& folder, std::string_view name, std::string_view harm,
                        CheckReport& report) {
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0) return;
  std::string writers = OtherWriters(info);
  if (writers.empty()) return;
  Add(report, Severity::kError,
      std::string(name) + " can be written by " + writers + " (mode " + ModeText(info.st_mode) +
          "): " + std::string(harm) + "; chmod go-w " + folder.string());
}

// A SECURE.DAT reached through a link lives in a folder of its own (one
// file that several nodes share): whoever can write that folder can rename
// the file away and put one with their own password in its place, as with
// the node directory.
void CheckSharedConfigFolder(const fs::path& path, const fs::path& node, CheckReport& report) {
  std::error_code error;
  fs::path real = fs::canonical(path, error);
  if (error) return;
  fs::path folder = real.parent_path();
  fs::path node_folder = fs::canonical(node, error);
  if (error || folder == node_folder) return;
  CheckFolderWriters(folder, "the folder " + folder.string() + " of the shared " +
                                 std::string(kConfigFile),
                     "they can rename it away and put one with their own password in its place",
                     report);
}

// The message file of a rejected caller and why it would be lost; the gate
// appends to a regular file only, never through a link.
void CheckMessageFile(const platform::Files& files, CheckReport& report) {
  fs::path message;
  try {
    message = files.Resolve(kMessageFile);
  } catch (const std::exception& failure) {
    Add(report, Severity::kWarning, std::string("the message file: ") + failure.what());
    return;
  }
  std::error_code error;
  fs::path folder = fs::weakly_canonical(message.parent_path(), error);
  if (error) folder = message.parent_path();
  message = folder / message.filename();
  std::string lost = ": a rejected caller's message would be lost (the caller is still hung up)";
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    Add(report, Severity::kWarning, "the display folder " + folder.string() + " is missing" + lost);
    return;
  }
  bool exists = lstat(message.c_str(), &info) == 0;
  if (exists && S_ISLNK(info.st_mode)) {
    Add(report, Severity::kError,
        message.string() + " is a symbolic link, which the gate does not append through" + lost);
  } else if (exists && !S_ISREG(info.st_mode)) {
    Add(report, Severity::kError, message.string() + " is not a regular file" + lost);
  } else if (exists && access(message.c_str(), W_OK) != 0) {
    Add(report, Severity::kWarning,
        "this user cannot append to " + message.string() + " (" + std::strerror(errno) + ")" +
            lost);
  } else if (!exists && access(folder.c_str(), W_OK | X_OK) != 0) {
    Add(report, Severity::kWarning,
        "this user cannot create " + message.string() + " (" + std::strerror(errno) + ")" +
            lost);
  } else {
    Add(report, Severity::kOk,
        "messages go to " + message.string() + (exists ? "" : " (made at the first message)"));
  }
}

}  // namespace

std::string OtherWriters(const struct stat& info) {
  if ((info.st_mode & S_IWOTH) != 0) return "everyone";
  if ((info.st_mode & S_IWGRP) != 0) return "the group " + GroupName(info.st_gid);
  return {};
}

void CheckConfigFile(const platform::Files& files, CheckReport& report) {
  fs::path path = files.Resolve(kConfigFile);
  struct stat info {};
  std::optional<platform::ItemReader> reader;
  try {
    reader.emplace(ReadConfigFile(files, &info));
  } catch (const std::exception& failure) {
    Add(report, Severity::kError, std::string("the gate would end quietly: ") + failure.what());
    return;
  }
  GateConfig config;
  ConfigSpans spans;
  if (!ReadItems(*reader, config, spans, report)) return;
  Add(report, Severity::kOk, std::string(kConfigFile) + " is " + path.string());
  NoteSharedConfig(path, report);
  CheckConfigMode(path, info, report);
  CheckSharedConfigFolder(path, files.Base(), report);
  JudgeItems(config, spans, report, HashCanMatch);
}

void CheckDoorFile(platform::Files& files, const fs::path& node, CheckReport& report) {
  if (!platform::FindEntry(node, kDoorInfoFile)) {
    Add(report, Severity::kNote,
        std::string("no ") + std::string(kDoorInfoFile) +
            " now: the host (or gate-adapter) writes it for each call");
    return;
  }
  DoorInfo info;
  try {
    info = ReadDoorInfo(files);
    files.CloseAll();
  } catch (const std::exception& failure) {
    files.CloseAll();
    Add(report, Severity::kError,
        std::string("the gate would end quietly on this door file: ") + failure.what());
    return;
  }
  std::string text = std::string(kDoorInfoFile) + " (of the last call): speed " +
                     std::to_string(info.speed) + (info.speed == 0 ? " (a local call)" : "") +
                     ", level " + std::to_string(info.level);
  if (report.flagged_level) {
    text += info.level == *report.flagged_level ? ": that caller would be challenged"
                                                 : ": that caller would pass by";
  }
  Add(report, Severity::kOk, text);
}

void CheckDrive(const platform::Files& files, const fs::path& node, CheckReport& report) {
  std::optional<fs::path> entry = DriveCEntry(node);
  std::error_code error;
  if (!entry) {
    Add(report, Severity::kWarning, "drive C: no dosdevices/c:, so drive C is /");
  } else if (fs::is_symlink(fs::symlink_status(*entry, error))) {
    Add(report, Severity::kOk,
        "drive C: dosdevices/c: -> " + fs::read_symlink(*entry, error).string());
  } else {
    Add(report, Severity::kOk, "drive C: dosdevices/c: is a folder of its own");
  }
  CheckMessageFile(files, report);
}

void CheckNodeWritable(const fs::path& node, CheckReport& report) {
  if (access(node.c_str(), W_OK | X_OK) != 0) {
    Add(report, Severity::kWarning,
        "this user cannot make files in the node directory (" + std::string(std::strerror(errno)) +
            "): a rejection cannot leave HANGUP.NOW, which some hosts need to hang up");
  }
}

void CheckNodeWriters(const fs::path& node, CheckReport& report) {
  CheckFolderWriters(node, "the node directory",
                     "they can rename SECURE.DAT away and put one with their own password in"
                     " its place",
                     report);
  if (std::optional<fs::path> devices = platform::FindEntry(node, platform::kDosDevices)) {
    CheckFolderWriters(*devices, platform::kDosDevices,
                       "they can point the caller's line or drive C elsewhere", report);
  }
}

}  // namespace gate::check
