#include "gate/check.h"

#include <crypt.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <system_error>

#include "gate/config_items.h"
#include "gate/dialog.h"
#include "gate/door_info.h"
#include "gate/gate_config.h"
#include "gate/password_check.h"
#include "gate/texts.h"
#include "platform/files/dos_names.h"
#include "platform/files/file_io.h"
#include "platform/files/files.h"
#include "platform/files/item_reader.h"
#include "platform/line/line_settings.h"
#include "platform/line/line_target.h"

namespace gate {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPtyFolder = "/dev/pts/";
// The read bits of the group and of others.
constexpr mode_t kOthersMayRead = S_IRGRP | S_IROTH;
constexpr mode_t kModeBits = 07777;
// SECURE.DAT is a few dozen bytes; more is no configuration.
constexpr std::size_t kConfigReadMaximum = 64 * 1024;

void Add(CheckReport& report, Severity severity, std::string text) {
  report.findings.push_back({severity, std::move(text)});
}

// The mode bits as chmod writes them, "0644".
std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & kModeBits));
  return text;
}

// The bytes of a regular file, read as the layer reads data files; empty
// when it cannot be read.
std::optional<std::string> ReadSmallFile(const fs::path& path) {
  try {
    return platform::ReadSmallFile(path, kConfigReadMaximum);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// ---------------------------------------------------------------------------
// SECURE.DAT's items

bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// The text the number reader takes for item 3 out of what it consumed: its
// leading space dropped, up to the first blank, comma or line end.
std::string_view NumberText(std::string_view consumed) {
  std::size_t start = 0;
  while (start < consumed.size() && (IsBlankOrTab(consumed[start]) || consumed[start] == '\n')) {
    ++start;
  }
  std::size_t end = start;
  while (end < consumed.size() && !IsBlankOrTab(consumed[end]) && consumed[end] != ',' &&
         !IsLineEnd(consumed[end])) {
    ++end;
  }
  return consumed.substr(start, end - start);
}

// True when a line of `text` before its last line end holds nothing but
// blanks: each line end ends an item, so such a line is an empty item.
bool HasBlankLine(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = start;
    while (end < text.size() && !IsLineEnd(text[end])) ++end;
    if (end >= text.size()) break;
    std::string_view line = text.substr(start, end - start);
    bool blank = true;
    for (char c : line) blank = blank && IsBlankOrTab(c);
    if (blank) return true;
    start = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);
  }
  return false;
}

// True when only blanks, line ends and the end-of-text mark follow.
bool NothingMore(std::string_view rest) {
  for (char c : rest) {
    if (c == platform::kCtrlZ) return true;
    if (!IsBlankOrTab(c) && !IsLineEnd(c)) return false;
  }
  return true;
}

// An item the caller types: an error when no caller can type it, otherwise
// its length under `label`. True when a caller can type it.
bool CheckTyping(std::string_view item, int minimum, int maximum, std::string_view what,
                 std::string_view label, std::string_view after, CheckReport& report) {
  std::string problem = TypingProblem(item, minimum, maximum, what);
  if (!problem.empty()) {
    Add(report, Severity::kError, problem + ", so no flagged caller can pass");
    return false;
  }
  Add(report, Severity::kOk,
      std::string(label) + ": " + std::to_string(item.size()) + " characters a caller can type (" +
          std::to_string(minimum) + " to " + std::to_string(maximum) + ")" + std::string(after));
  return true;
}

void CheckAccount(std::string_view account, CheckReport& report) {
  CheckTyping(account, kAccountMinimum, kAccountMaximum, "item 1 (the account number)",
              "account number (item 1)", "", report);
}

struct MethodName {
  std::string_view prefix;
  std::string_view name;
};

// Names of the methods libcrypt knows, by the prefix of their hashes.
constexpr std::array<MethodName, 12> kMethodNames = {{
    {"$y$", "yescrypt"},
    {"$gy$", "gost-yescrypt"},
    {"$7$", "scrypt"},
    {"$2b$", "bcrypt"},
    {"$2y$", "bcrypt"},
    {"$2a$", "bcrypt"},
    {"$2x$", "bcrypt"},
    {"$6$", "SHA-512"},
    {"$5$", "SHA-256"},
    {"$1$", "MD5"},
    {"$md5", "SunMD5"},
    {"$sha1", "SHA-1"},
}};

std::string MethodOf(std::string_view hash) {
  for (const MethodName& method : kMethodNames) {
    if (hash.starts_with(method.prefix)) return std::string(method.name);
  }
  return "crypt(3)";
}

void CheckHash(std::string_view hash, CheckReport& report) {
  std::string method = MethodOf(hash);
  if (!HashCanMatch(hash)) {
    Add(report, Severity::kError,
        "item 2 (the password) is a " + method +
            " hash that this system's libcrypt cannot check (cut short, lengthened or spoilt):"
            " no password matches it");
    return;
  }
  Add(report, Severity::kOk,
      "password (item 2): a " + method + " hash; this system's libcrypt checks it");
  std::string text(hash);
  int verdict = crypt_checksalt(text.c_str());
  if (verdict == CRYPT_SALT_METHOD_LEGACY) {
    Add(report, Severity::kWarning,
        "the password hash is of an old method (" + method +
            ") that libcrypt keeps for old hashes only: make a yescrypt one"
            " (gate --init --force)");
  } else if (verdict == CRYPT_SALT_TOO_CHEAP) {
    Add(report, Severity::kWarning,
        "the password hash is cheaper to try than this system wants for new hashes:"
        " make a new one (gate --init --force)");
  }
  Add(report, Severity::kNote,
      "the password a hash was made from must have 8 to 30 characters a caller can type;"
      " that cannot be read from the hash");
}

void CheckPassword(std::string_view password, CheckReport& report) {
  switch (ClassifyPasswordItem(password)) {
    case PasswordItem::kHash: CheckHash(password, report); return;
    case PasswordItem::kDisabledHash:
      Add(report, Severity::kError,
          "item 2 (the password) is a hash of a method this system's libcrypt has turned off:"
          " no password matches it (make a new hash with gate --init --force)");
      return;
    case PasswordItem::kClear: break;
  }
  if (!CheckTyping(password, kPasswordMinimum, kPasswordMaximum, "item 2 (the password)",
                   "password (item 2)", ", kept in the clear", report)) {
    return;
  }
  if (password.front() == '$') {
    Add(report, Severity::kNote,
        "item 2 begins with \"$\" but libcrypt takes it for no hash, so it is a clear password,"
        " typed as it stands");
  }
  Add(report, Severity::kWarning,
      "the password is kept in the clear: anyone who can read SECURE.DAT can read it"
      " (store a hash: gate --init --force)");
}

// True when `text` is wholly a number of another form than a plain decimal
// one, which the number reader takes as a whole: a fraction or an exponent
// ("20.0", "2E1"). Hexadecimal and octal ("&H14") are no numbers to it.
bool OtherNumberForm(std::string_view text) {
  return text.find_first_of("0123456789") != text.npos &&
         text.find_first_not_of("+-.0123456789EeDd") == text.npos;
}

// The level read from a text that is not a number is shown only when it is
// 0: a password that slid into item 3 must not show through the digits it
// begins with.
void CheckLevel(std::string_view text, std::int16_t level, CheckReport& report) {
  std::string as_read = "the gate reads it as level " + std::to_string(level);
  std::string pass_by = ", so callers of the level you meant pass by unchallenged";
  if (text.empty()) {
    Add(report, Severity::kError, "item 3 (the flagged level) is empty: " + as_read + pass_by);
    return;
  }
  if (!PlainLevel(text)) {
    if (!OtherNumberForm(text)) {
      Add(report, Severity::kError,
          "item 3 (the flagged level) is not a number: " +
              (level == 0 ? as_read : std::string("the gate reads only the digits it begins with")) +
              pass_by);
      return;
    }
    Add(report, Severity::kWarning,
        "item 3 (the flagged level) is not a plain decimal number; " + as_read);
  }
  Add(report, Severity::kOk,
      "flagged level " + std::to_string(level) + " (item 3): a caller at level " +
          std::to_string(level) + " is asked for the account number and the password");
}

// ---------------------------------------------------------------------------
// The node's files and links

// Reads SECURE.DAT as the gate does; its items when that works.
void CheckConfig(platform::Files& files, CheckReport& report) {
  fs::path path = files.Resolve(kConfigFile);
  try {
    // Only whether the gate reads it: the items are looked at in the text below.
    ReadGateConfig(files);
    files.CloseAll();
  } catch (const std::exception& failure) {
    files.CloseAll();
    Add(report, Severity::kError, std::string("the gate would end quietly: ") + failure.what());
    return;
  }
  Add(report, Severity::kOk, std::string(kConfigFile) + " is " + path.string());
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && (info.st_mode & kOthersMayRead) != 0) {
    Add(report, Severity::kWarning,
        std::string(kConfigFile) + " can be read by others than its owner (mode " +
            ModeText(info.st_mode) + "): chmod 600 " + path.string());
  }
  std::optional<std::string> bytes = ReadSmallFile(path);
  if (!bytes) {
    Add(report, Severity::kError, "cannot read " + path.string() + " a second time");
    return;
  }
  CheckConfigItems(*bytes, report);
}

// The door file of the last call, when there is one.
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

// Where COM2 leads, looked at without opening it.
void CheckLine(const fs::path& node, CheckReport& report) {
  platform::LineTarget target = platform::FindLineTarget(node, kCallerPort);
  std::error_code error;
  std::string place;
  fs::path device = target.path;
  if (fs::is_symlink(fs::symlink_status(target.path, error))) {
    fs::path link = fs::read_symlink(target.path, error);
    place = target.path.lexically_relative(node).string() + " -> " + link.string();
    int fd = platform::InheritedDescriptor(link.native());
    if (fd == 0) {
      Add(report, Severity::kNote,
          "COM2: " + place + ": the door's own standard input (a host that runs doors on a pty)");
      return;
    }
    if (fd > 0) {
      Add(report, Severity::kNote,
          "COM2: " + place + ": descriptor " + std::to_string(fd) +
              " that the host hands over for each call; it can only be checked during a call");
      return;
    }
  } else if (target.path.parent_path().filename() == platform::kDosDevices) {
    place = target.path.lexically_relative(node).string();
  } else {
    place = target.path.string() + " (no dosdevices/com2)";
  }
  struct stat info {};
  if (stat(device.c_str(), &info) != 0) {
    Add(report, Severity::kWarning,
        "COM2: " + place + ": " + std::strerror(errno) +
            " now (gate-adapter links the line for each call; a remote call would end quietly"
            " if it is still missing)");
    return;
  }
  if (!S_ISCHR(info.st_mode)) {
    Add(report, Severity::kError,
        "COM2: " + place + " is not a terminal device: a remote call would end quietly");
    return;
  }
  if (access(device.c_str(), R_OK | W_OK) != 0) {
    Add(report, Severity::kError,
        "COM2: " + place + ": this user cannot open it (" + std::strerror(errno) +
            "): a remote call would end quietly");
    return;
  }
  fs::path real = fs::weakly_canonical(device, error);
  bool pty = !error && real.string().starts_with(kPtyFolder);
  Add(report, Severity::kOk,
      "COM2: " + place + (pty ? ", a pseudo-terminal" : ", a character device") +
          " this user can open");
}

// Where drive C leads and whether a rejected caller's message can go there.
void CheckDrive(platform::Files& files, const fs::path& node, CheckReport& report) {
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
  fs::path message;
  try {
    message = files.Resolve(kMessageFile);
  } catch (const std::exception& failure) {
    Add(report, Severity::kWarning, std::string("the message file: ") + failure.what());
    return;
  }
  std::error_code canonical_error;
  fs::path real = fs::weakly_canonical(message, canonical_error);
  if (!canonical_error) message = real;
  fs::path folder = message.parent_path();
  std::string lost = ": a rejected caller's message would be lost (the caller is still hung up)";
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    Add(report, Severity::kWarning, "the display folder " + folder.string() + " is missing" + lost);
    return;
  }
  bool exists = stat(message.c_str(), &info) == 0;
  if (exists && !S_ISREG(info.st_mode)) {
    Add(report, Severity::kWarning, message.string() + " is not a regular file" + lost);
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

// A rejection leaves HANGUP.NOW in the node directory for hosts that need it.
void CheckNodeWritable(const fs::path& node, CheckReport& report) {
  if (access(node.c_str(), W_OK | X_OK) != 0) {
    Add(report, Severity::kWarning,
        "this user cannot make files in the node directory (" + std::string(std::strerror(errno)) +
            "): a rejection cannot leave HANGUP.NOW, which some hosts need to hang up");
  }
}

void CheckOpenFileLimit(const CheckSystem& system, CheckReport& report) {
  std::string needs = "the gate needs " + std::to_string(kDescriptorsNeeded) + " descriptors";
  if (system.open_file_limit < kDescriptorsNeeded) {
    Add(report, Severity::kError,
        "the open-file limit is " + std::to_string(system.open_file_limit) + " and " + needs +
            ": it would end quietly (raise it: ulimit -n, or LimitNOFILE= of a service)");
    return;
  }
  Add(report, Severity::kOk,
      "open-file limit " + std::to_string(system.open_file_limit) + " (" + needs + ")");
}

}  // namespace

std::optional<fs::path> DriveCEntry(const fs::path& node_dir) {
  auto devices = platform::FindEntry(node_dir, platform::kDosDevices);
  return devices ? platform::FindEntry(*devices, kDriveC) : std::nullopt;
}

CheckSystem ThisSystem() {
  CheckSystem system;
  rlimit limit{};
  system.open_file_limit = getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 0;
  system.root = geteuid() == 0;
  return system;
}

void CheckConfigItems(std::string_view bytes, CheckReport& report) {
  platform::ItemReader reader{std::string(bytes)};
  std::string account;
  std::string password;
  std::int16_t level = 0;
  std::string_view level_text;
  std::size_t end = 0;
  int item = 1;
  try {
    account = reader.ReadText();
    ++item;
    password = reader.ReadText();
    ++item;
    std::size_t start = reader.Position();
    level = reader.ReadInt16();
    end = reader.Position();
    level_text = NumberText(bytes.substr(start, end - start));
  } catch (const std::exception& failure) {
    Add(report, Severity::kError,
        std::string("the gate would end quietly: SECURE.DAT: item ") + std::to_string(item) +
            " " + failure.what());
    return;
  }
  report.flagged_level = level;
  if (HasBlankLine(bytes.substr(0, end))) {
    Add(report, Severity::kNote,
        "SECURE.DAT has a blank line among its items: a line end ends an item, so the blank line"
        " is an empty item and the items after it move up one place");
  }
  CheckLevel(level_text, level, report);
  CheckAccount(account, report);
  CheckPassword(password, report);
  if (!NothingMore(bytes.substr(end))) {
    Add(report, Severity::kNote, "SECURE.DAT goes on after item 3; the gate does not read that");
  }
}

CheckReport CheckNode(const fs::path& node_dir, const CheckSystem& system) {
  CheckReport report;
  std::error_code error;
  report.node_dir = fs::absolute(node_dir, error);
  if (error) report.node_dir = node_dir;
  const fs::path& node = report.node_dir;
  if (!fs::is_directory(node, error)) {
    Add(report, Severity::kError, "the node directory " + node.string() + " does not exist");
    return report;
  }
  if (system.root) {
    Add(report, Severity::kNote,
        "checked as root: run the check as the user the doors run as, for that user's rights");
  }
  platform::Files files(node);
  try {
    CheckConfig(files, report);
    CheckDoorFile(files, node, report);
    CheckLine(node, report);
    CheckDrive(files, node, report);
  } catch (const std::exception& failure) {
    Add(report, Severity::kError, std::string("the check itself failed: ") + failure.what());
  }
  CheckNodeWritable(node, report);
  CheckOpenFileLimit(system, report);
  return report;
}

int CheckStatus(const CheckReport& report) {
  for (const Finding& finding : report.findings) {
    if (finding.severity == Severity::kError) return 1;
  }
  return 0;
}

std::string FormatReport(const CheckReport& report) {
  static constexpr std::array<std::string_view, 4> kTags = {"ok     ", "note   ", "warning",
                                                            "ERROR  "};
  std::string text = "gate --check " + report.node_dir.string() + "\n";
  int errors = 0;
  int warnings = 0;
  for (const Finding& finding : report.findings) {
    text += "  ";
    text += kTags[static_cast<std::size_t>(finding.severity)];
    text += "  " + finding.text + "\n";
    errors += finding.severity == Severity::kError ? 1 : 0;
    warnings += finding.severity == Severity::kWarning ? 1 : 0;
  }
  std::string counts = std::to_string(errors) + (errors == 1 ? " error, " : " errors, ") +
                       std::to_string(warnings) + (warnings == 1 ? " warning" : " warnings");
  if (errors > 0) {
    text += "NOT ARMED (" + counts +
            "): a flagged caller would not be challenged, or could not pass.\n";
  } else {
    std::string level = report.flagged_level ? std::to_string(*report.flagged_level) : "?";
    text += "Armed (" + counts + "): a caller at level " + level +
            " is challenged and can pass.\n";
  }
  return text;
}

}  // namespace gate
