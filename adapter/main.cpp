// gate-adapter: run by a Linux BBS host in the node directory before the gate.
// It reads the host's DOOR32.SYS or DOOR.SYS and writes the gate's OTDOORS.DAT
// and its line link dosdevices/com2. Exit code 0 when both are in place;
// otherwise 1 (2 for a wrong command line) with one line on standard error.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "adapter/drop_file.h"
#include "adapter/line_plan.h"
#include "platform/dos_names.h"

namespace fs = std::filesystem;

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr std::string_view kDoorInfoName = gate::kDoorInfoFile;
constexpr std::string_view kDevicesName = "dosdevices";
const std::string kGateLinkName = "com" + std::to_string(adapter::kGatePort);
constexpr std::string_view kPtyPrefix = "/dev/pts/";
constexpr mode_t kNewFileMode = 0666;  // narrowed by the umask
constexpr mode_t kNewDirMode = 0777;
constexpr int kTempAttempts = 100;

// A failure described by one line; main() prints it.
struct AdapterError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// An AdapterError for a failed system call on `path`.
[[noreturn]] void FailOn(const std::string& what, const fs::path& path, int error) {
  throw AdapterError(what + " " + path.string() + ": " + std::strerror(error));
}

// The drop file of the node, DOOR32.SYS preferred, found in any letter case.
std::pair<fs::path, adapter::DropFormat> FindDropFile(const fs::path& node) {
  if (auto found = platform::FindEntry(node, "DOOR32.SYS")) {
    return {*found, adapter::DropFormat::kDoor32};
  }
  if (auto found = platform::FindEntry(node, "DOOR.SYS")) {
    return {*found, adapter::DropFormat::kDoorSys};
  }
  throw AdapterError("no DOOR32.SYS or DOOR.SYS in " + node.string());
}

// Every byte of the file at `path`.
std::string ReadAll(const fs::path& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) FailOn("cannot read", path, errno);
  std::string bytes;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      close(fd);
      FailOn("cannot read", path, error);
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return bytes;
}

// The target of the symlink at `path`; empty when it is not a symlink.
std::optional<std::string> LinkTarget(const std::optional<fs::path>& path) {
  std::error_code error;
  if (!path || !fs::is_symlink(fs::symlink_status(*path, error))) return std::nullopt;
  auto target = fs::read_symlink(*path, error);
  if (error) return std::nullopt;
  return target.string();
}

// True when `fd` is a descriptor number this process has open.
bool ValidDescriptor(std::int64_t fd, struct stat& info) {
  return fd >= 0 && fd <= INT_MAX && fstat(static_cast<int>(fd), &info) == 0;
}

// The name of standard input when it is a pseudo-terminal.
std::optional<std::string> StdinPty() {
  char name[PATH_MAX];
  if (!isatty(STDIN_FILENO) || ttyname_r(STDIN_FILENO, name, sizeof name) != 0) {
    return std::nullopt;
  }
  std::string text(name);
  if (text.substr(0, kPtyPrefix.size()) != kPtyPrefix) return std::nullopt;
  return text;
}

// Everything PlanLine needs to know about the descriptors and the node's links.
adapter::LineFacts Probe(const adapter::DropInfo& info, const fs::path& devices) {
  adapter::LineFacts facts;
  struct stat status {};
  if (info.handle && ValidDescriptor(*info.handle, status)) {
    facts.handle_is_socket = S_ISSOCK(status.st_mode);
    facts.handle_is_tty = isatty(static_cast<int>(*info.handle)) == 1;
  }
  facts.stdin_pty = StdinPty();
  std::string port_name = "com" + std::to_string(adapter::ConfiguredPort(info));
  facts.port_link = LinkTarget(platform::FindEntry(devices, port_name));
  facts.com2_link = LinkTarget(platform::FindEntry(devices, kGateLinkName));
  return facts;
}

// A fresh name next to `target` for building its replacement.
fs::path TempNameFor(const fs::path& target, int attempt) {
  return target.parent_path() / ("." + target.filename().string() + "." +
                                 std::to_string(getpid()) + "." + std::to_string(attempt) +
                                 ".tmp");
}

// Writes `bytes` all out to `fd`.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Replaces the file at `target` by one holding `bytes`, so that a reader sees
// either the old file or the whole new one.
void ReplaceFile(const fs::path& target, std::string_view bytes) {
  for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
    fs::path temp = TempNameFor(target, attempt);
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  kNewFileMode);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) FailOn("cannot write", temp, errno);
    int error = WriteAll(fd, bytes) ? 0 : errno;
    if (close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && rename(temp.c_str(), target.c_str()) == 0) return;
    if (error == 0) error = errno;
    unlink(temp.c_str());
    FailOn("cannot write", target, error);
  }
  throw AdapterError("cannot write " + target.string() + ": no free temporary name");
}

// Points the symlink `link` at `target`, replacing what was there in one step.
void ReplaceLink(const fs::path& link, const std::string& target) {
  for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
    fs::path temp = TempNameFor(link, attempt);
    if (symlink(target.c_str(), temp.c_str()) != 0) {
      if (errno == EEXIST) continue;
      FailOn("cannot make link", temp, errno);
    }
    if (rename(temp.c_str(), link.c_str()) == 0) return;
    int error = errno;
    unlink(temp.c_str());
    FailOn("cannot make link", link, error);
  }
  throw AdapterError("cannot make link " + link.string() + ": no free temporary name");
}

// The node's dosdevices folder, made when it is missing.
fs::path DevicesDir(const fs::path& node) {
  fs::path devices = platform::EntryOrNew(node, kDevicesName);
  if (mkdir(devices.c_str(), kNewDirMode) != 0 && errno != EEXIST) {
    FailOn("cannot make", devices, errno);
  }
  return devices;
}

// Removes dosdevices/com2 when it is a link that an earlier call left.
void RemoveStaleLink(const fs::path& node) {
  auto devices = platform::FindEntry(node, kDevicesName);
  if (!devices) return;
  auto link = platform::FindEntry(*devices, kGateLinkName);
  auto target = LinkTarget(link);
  if (target && adapter::IsPerCallTarget(*target)) unlink(link->c_str());
}

// Does the whole job in node directory `node`.
void Run(const fs::path& node) {
  auto [drop_path, format] = FindDropFile(node);
  auto parsed = adapter::ParseDropFile(format, ReadAll(drop_path));
  if (!parsed.ok()) throw AdapterError(parsed.error);
  fs::path devices = platform::EntryOrNew(node, kDevicesName);
  adapter::LinePlan plan = adapter::PlanLine(parsed.info, Probe(parsed.info, devices));
  if (!plan.ok()) throw AdapterError(plan.error);
  if (plan.com2_target) {
    devices = DevicesDir(node);
    ReplaceLink(platform::EntryOrNew(devices, kGateLinkName), *plan.com2_target);
  } else if (plan.remove_com2) {
    RemoveStaleLink(node);
  }
  ReplaceFile(platform::EntryOrNew(node, kDoorInfoName),
              adapter::DoorInfoText(plan, parsed.info.caller_name));
}

// After a failure, nothing of an earlier call may be left for the gate to act
// on: without OTDOORS.DAT it ends quietly and hands the caller back.
void RemoveLeftovers(const fs::path& node) {
  if (auto door_info = platform::FindEntry(node, kDoorInfoName)) unlink(door_info->c_str());
  RemoveStaleLink(node);
}

}  // namespace

int main(int argc, char** /*argv*/) {
  if (argc > 1) {
    std::cerr << "usage: gate-adapter (no arguments; run it in the node directory)\n";
    return kExitUsage;
  }
  std::error_code error;
  fs::path node = fs::current_path(error);
  if (error) {
    std::cerr << "gate-adapter: cannot find the current directory: " << error.message() << '\n';
    return kExitFailure;
  }
  try {
    Run(node);
    return 0;
  } catch (const std::exception& failure) {
    RemoveLeftovers(node);
    std::cerr << "gate-adapter: " << failure.what() << '\n';
    return kExitFailure;
  }
}
