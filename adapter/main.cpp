// gate-adapter: run by a Linux BBS host before the gate. It reads the host's
// DOOR32.SYS or DOOR.SYS and writes, in the node directory, the gate's
// OTDOORS.DAT, its line link dosdevices/com2 and, for a host that relays the
// caller's socket through a terminal, the hang-up link dosdevices/com2-hangup.
// Exit code 0 when they are in place, with one line on standard error saying
// which line was chosen and why; otherwise 1 (2 for a wrong command line) with
// one line saying what is wrong.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
#include <vector>

#include "adapter/drop_file.h"
#include "adapter/line_plan.h"
#include "adapter/options.h"
#include "platform/files/dos_names.h"
#include "platform/files/file_io.h"
#include "platform/line/line_target.h"

namespace fs = std::filesystem;

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr std::string_view kDoorInfoName = gate::kDoorInfoFile;
const std::string kGateLinkName = platform::LineLinkName(adapter::kGatePort);
constexpr mode_t kNewFileMode = 0666;  // narrowed by the umask
constexpr mode_t kNewDirMode = 0777;
// Drop files are a few hundred bytes; a bound keeps a wrong name (a device, a
// log) from filling memory.
constexpr std::size_t kDropFileLimit = 64 * 1024;
constexpr std::int64_t kNanosPerSecond = 1000000000;

// A failure described by one line; main() prints it.
struct AdapterError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// An AdapterError for a failed system call on `path`.
[[noreturn]] void FailOn(const std::string& what, const fs::path& path, int error) {
  throw AdapterError(what + " " + path.string() + ": " + std::strerror(error));
}

// The drop file to read, and why it was chosen.
struct DropChoice {
  fs::path path;
  std::optional<adapter::DropFormat> format;  // empty: tell by its bytes
  std::string name;                           // as the line on standard error names it
  std::string why;
  std::string Label() const { return name + " (" + why + ")"; }
};

// The modification time of `path` in nanoseconds, or empty when it cannot be read.
std::optional<std::int64_t> ModifiedAt(const fs::path& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return std::nullopt;
  return static_cast<std::int64_t>(status.st_mtim.tv_sec) * kNanosPerSecond +
         status.st_mtim.tv_nsec;
}

// The newest DOOR32.SYS or DOOR.SYS of the node, in any letter case.
DropChoice NewestInNode(const fs::path& node) {
  std::vector<adapter::DropCandidate> candidates;
  std::error_code error;
  for (fs::directory_iterator it(node, error), end; !error && it != end; it.increment(error)) {
    std::string name = it->path().filename().string();
    auto format = adapter::DropFormatOfName(name);
    auto modified = format ? ModifiedAt(it->path()) : std::nullopt;
    if (modified) candidates.push_back({name, *format, *modified});
  }
  if (error) FailOn("cannot read directory", node, error.value());
  std::sort(candidates.begin(), candidates.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  auto newest = adapter::NewestDropFile(candidates);
  if (!newest) throw AdapterError("no DOOR32.SYS or DOOR.SYS in " + node.string());
  const adapter::DropCandidate& chosen = candidates[*newest];
  DropChoice choice{node / chosen.name, chosen.format, chosen.name, "the only drop file"};
  if (candidates.size() == 1) return choice;
  choice.why = "newest; also there:";
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (i != *newest) choice.why += " " + candidates[i].name;
  }
  return choice;
}

// The drop file given with --drop; its name tells its form when it is one of
// the usual names.
DropChoice GivenDropFile(const std::string& path) {
  return {path, adapter::DropFormatOfName(fs::path(path).filename().string()), path, "--drop"};
}

// The target of the symlink at `path`; empty when it is not a symlink.
std::optional<std::string> LinkTarget(const std::optional<fs::path>& path) {
  std::error_code error;
  if (!path || !fs::is_symlink(fs::symlink_status(*path, error))) return std::nullopt;
  auto target = fs::read_symlink(*path, error);
  if (error) return std::nullopt;
  return target.string();
}

// What descriptor `fd` of this process is.
adapter::DescriptorKind KindOf(std::int64_t fd) {
  struct stat status {};
  if (fd < 0 || fd > INT_MAX || fstat(static_cast<int>(fd), &status) != 0) {
    return adapter::DescriptorKind::kNotOpen;
  }
  int descriptor = static_cast<int>(fd);
  if (platform::IsSocket(descriptor)) {
    return platform::IsStreamSocket(descriptor) ? adapter::DescriptorKind::kStreamSocket
                                                : adapter::DescriptorKind::kOtherSocket;
  }
  return isatty(descriptor) == 1 ? adapter::DescriptorKind::kTerminal
                                 : adapter::DescriptorKind::kOther;
}

// The name of the terminal on standard input (empty when it has none), or
// nothing when standard input is no terminal.
std::optional<std::string> StdinTerminal() {
  if (isatty(STDIN_FILENO) != 1) return std::nullopt;
  char name[PATH_MAX];
  if (ttyname_r(STDIN_FILENO, name, sizeof name) != 0) return std::string();
  return std::string(name);
}

// Everything PlanLine needs to know about the descriptors and the node's
// links. The descriptor is looked at first, while the adapter holds nothing
// open of its own that a drop file's number could name by chance.
adapter::LineFacts Probe(const adapter::DropInfo& info, const adapter::LineChoice& choice,
                         const fs::path& devices) {
  adapter::LineFacts facts;
  if (auto fd = adapter::ProbedDescriptor(info, choice)) facts.descriptor = KindOf(*fd);
  facts.stdin_terminal = StdinTerminal();
  std::string port_name = platform::LineLinkName(adapter::ProbedPort(info, choice));
  facts.port_link = LinkTarget(platform::FindEntry(devices, port_name));
  facts.com2_link = LinkTarget(platform::FindEntry(devices, kGateLinkName));
  return facts;
}

// Replaces the file at `target` by one holding `bytes`, so that a reader sees
// either the old file or the whole new one.
void ReplaceFile(const fs::path& target, std::string_view bytes) {
  platform::PlaceFile(target, bytes, {kNewFileMode, false, false, true});
}

// Points the symlink `link` at `target`, replacing what was there in one step.
void ReplaceLink(const fs::path& link, const std::string& target) {
  platform::PlaceLink(link, target);
}

// The node's dosdevices folder, made when it is missing.
fs::path DevicesDir(const fs::path& node) {
  fs::path devices = platform::EntryOrNew(node, platform::kDosDevices);
  if (mkdir(devices.c_str(), kNewDirMode) != 0 && errno != EEXIST) {
    FailOn("cannot make", devices, errno);
  }
  return devices;
}

// Removes dosdevices/com2 when it is a link that an earlier call left.
void RemoveStaleLink(const fs::path& node) {
  auto devices = platform::FindEntry(node, platform::kDosDevices);
  if (!devices) return;
  auto link = platform::FindEntry(*devices, kGateLinkName);
  auto target = LinkTarget(link);
  if (target && adapter::IsPerCallTarget(*target)) unlink(link->c_str());
}

// Removes dosdevices/com2-hangup: it only ever names an earlier call's socket.
void RemoveHangupLink(const fs::path& node) {
  auto devices = platform::FindEntry(node, platform::kDosDevices);
  if (!devices) return;
  auto link = platform::FindEntry(*devices, adapter::kHangupLinkName);
  if (LinkTarget(link)) unlink(link->c_str());
}

// Writes the line links of `plan` and removes those of an earlier call.
void WriteLinks(const fs::path& node, const adapter::LinePlan& plan) {
  fs::path devices;
  if (plan.com2_target || plan.hangup_target) devices = DevicesDir(node);
  if (plan.com2_target) {
    ReplaceLink(platform::EntryOrNew(devices, kGateLinkName), *plan.com2_target);
  } else if (plan.remove_com2) {
    RemoveStaleLink(node);
  }
  if (plan.hangup_target) {
    ReplaceLink(platform::EntryOrNew(devices, adapter::kHangupLinkName), *plan.hangup_target);
  } else {
    RemoveHangupLink(node);
  }
}

// Does the whole job for node directory `node`; returns the line for
// standard error.
std::string Run(const fs::path& node, const adapter::Options& options) {
  DropChoice drop = options.drop_file ? GivenDropFile(*options.drop_file) : NewestInNode(node);
  std::string bytes = platform::ReadSmallFile(drop.path, kDropFileLimit);
  adapter::DropFormat format = drop.format.value_or(adapter::DropFormatOfBytes(bytes));
  if (!drop.format) {
    drop.why += format == adapter::DropFormat::kDoor32 ? ", read as DOOR32.SYS"
                                                       : ", read as DOOR.SYS";
  }
  auto parsed = adapter::ParseDropFile(format, bytes);
  if (!parsed.ok()) throw AdapterError(drop.Label() + ": " + parsed.error);
  fs::path devices = platform::EntryOrNew(node, platform::kDosDevices);
  adapter::LinePlan plan =
      adapter::PlanLine(parsed.info, options.line, Probe(parsed.info, options.line, devices));
  if (!plan.ok()) throw AdapterError(drop.Label() + ": " + plan.error);
  WriteLinks(node, plan);
  ReplaceFile(platform::EntryOrNew(node, kDoorInfoName),
              adapter::DoorInfoText(plan, parsed.info.caller_name));
  return drop.Label() + ": " + plan.choice;
}

// After a failure, nothing of an earlier call may be left for the gate to act
// on: without OTDOORS.DAT it ends quietly and hands the caller back.
void RemoveLeftovers(const fs::path& node) {
  if (auto door_info = platform::FindEntry(node, kDoorInfoName)) unlink(door_info->c_str());
  RemoveStaleLink(node);
  RemoveHangupLink(node);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + std::min(argc, 1), argv + argc);
  adapter::ParsedOptions parsed = adapter::ParseOptions(args);
  if (!parsed.ok()) {
    std::cerr << "gate-adapter: " << parsed.error << '\n' << adapter::kUsage << '\n';
    return kExitUsage;
  }
  fs::path node;
  if (parsed.options.node_dir) {
    node = *parsed.options.node_dir;
  } else {
    std::error_code error;
    node = fs::current_path(error);
    if (error) {
      std::cerr << "gate-adapter: cannot find the current directory: " << error.message() << '\n';
      return kExitFailure;
    }
  }
  try {
    std::string chosen = Run(node, parsed.options);
    std::cerr << "gate-adapter: " << chosen << '\n';
    return 0;
  } catch (const std::exception& failure) {
    RemoveLeftovers(node);
    std::cerr << "gate-adapter: " << failure.what() << '\n';
    return kExitFailure;
  }
}
