// The drop file of a call read from the node directory or from --drop, and
// the look at the descriptors and links that PlanLine decides on.

#include "adapter/drop_source.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "adapter/drop_choice.h"
#include "platform/base/dos_names.h"
#include "platform/files/file_io.h"
#include "platform/line/line_target.h"

namespace fs = std::filesystem;

namespace adapter {
namespace {

// Drop files are a few hundred bytes; a bound keeps a wrong name (a device, a
// log) from filling memory.
constexpr std::size_t kDropFileLimit = 64 * 1024;

// A file time in nanoseconds, held at the ends of the range for a time more
// than 292 years from 1970 (a touch can set one).
std::int64_t Nanoseconds(const timespec& time) {
  constexpr std::int64_t kMaxSeconds =
      std::numeric_limits<std::int64_t>::max() / kNanosPerSecond - 1;
  if (time.tv_sec > kMaxSeconds) return std::numeric_limits<std::int64_t>::max();
  if (time.tv_sec < -kMaxSeconds) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(time.tv_sec) * kNanosPerSecond + time.tv_nsec;
}

// The modification time of `path` in nanoseconds, or empty when it cannot be read.
std::optional<std::int64_t> ModifiedAt(const fs::path& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return std::nullopt;
  return Nanoseconds(status.st_mtim);
}

// The node's drop files of every form, in any letter case, in name order. The
// directory is closed again before anything else is looked at.
std::vector<DropCandidate> ListDropFiles(const fs::path& node) {
  std::vector<DropCandidate> candidates;
  std::error_code error;
  for (fs::directory_iterator it(node, error), end; !error && it != end; it.increment(error)) {
    std::string name = it->path().filename().string();
    auto format = DropFormatOfName(name);
    auto modified = format ? ModifiedAt(it->path()) : std::nullopt;
    if (modified) candidates.push_back({name, *format, *modified, false});
  }
  if (error) {
    throw AdapterError("cannot read directory " + node.string() + ": " + error.message());
  }
  std::sort(candidates.begin(), candidates.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  return candidates;
}

// The file's bytes parsed as `format`; an error when they do not parse.
DropInfo ParseOrFail(DropFormat format, const std::string& bytes, const std::string& label) {
  ParsedDropFile parsed = ParseDropFile(format, bytes);
  if (!parsed.ok()) throw AdapterError(label + ": " + parsed.error);
  return parsed.info;
}

// True when the DOOR32.SYS `bytes` name an open stream socket of this process.
bool NamesLiveSocket(const std::string& bytes) {
  ParsedDropFile parsed = ParseDropFile(DropFormat::kDoor32, bytes);
  return parsed.ok() && parsed.info.handle &&
         KindOf(*parsed.info.handle) == DescriptorKind::kStreamSocket;
}

// Refuses a drop file that was not written for a call starting at `now`.
void CheckAge(const fs::path& path, const std::string& label, std::int64_t now, int max_age) {
  auto modified = ModifiedAt(path);
  if (!modified) {
    int error = errno;
    throw AdapterError(label + ": cannot read its time: " + std::strerror(error));
  }
  std::string problem = AgeProblem(*modified, now, max_age);
  if (!problem.empty()) throw AdapterError(label + ": " + problem);
}

// The failure when no drop file of the node can be this call's, each named
// with its age.
AdapterError NoneOfThisCall(const std::vector<DropCandidate>& candidates, const fs::path& node,
                            std::int64_t now, int max_age) {
  if (candidates.size() == 1) {
    return AdapterError(candidates.front().name + " (the only drop file): " +
                        AgeProblem(candidates.front().modified, now, max_age));
  }
  std::string text = "no drop file in " + node.string() + " was written for this call:";
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    text += (i == 0 ? " " : "; ") + candidates[i].name + " " +
            AgeProblem(candidates[i].modified, now, max_age);
  }
  return AdapterError(text);
}

// The best drop file of the node directory, its bytes read once. Every
// file's age is judged before the choice, so that one dated ahead of the
// clock, or left by an earlier call, never hides this call's.
DropSource FromNode(const fs::path& node, const Options& options, std::int64_t now) {
  std::vector<DropCandidate> candidates = ListDropFiles(node);
  if (candidates.empty()) {
    throw AdapterError("no DOOR32.SYS, DOOR.SYS, DORINFO1.DEF or CHAIN.TXT in " + node.string());
  }
  int max_age = options.max_age_seconds;
  std::vector<std::optional<std::string>> bytes(candidates.size());
  for (std::size_t i : ThisCallsFiles(candidates, now, max_age)) {
    if (candidates[i].format != DropFormat::kDoor32) continue;
    try {
      bytes[i] = platform::ReadSmallFile(node / candidates[i].name, kDropFileLimit);
      candidates[i].names_live_socket = NamesLiveSocket(*bytes[i]);
    } catch (const std::exception&) {
      // Read again below, if chosen, and the failure is reported then.
    }
  }
  std::optional<std::size_t> choice = ChooseDropFile(candidates, now, max_age);
  if (!choice) throw NoneOfThisCall(candidates, node, now, max_age);
  std::size_t chosen = *choice;
  DropSource source;
  source.path = node / candidates[chosen].name;
  source.label =
      candidates[chosen].name + " (" + ChoiceReason(candidates, chosen, now, max_age) + ")";
  if (!bytes[chosen]) bytes[chosen] = platform::ReadSmallFile(source.path, kDropFileLimit);
  source.info = ParseOrFail(candidates[chosen].format, *bytes[chosen], source.label);
  return source;
}

// The drop file --drop names; its name tells its form when it is one of the
// usual names, else its first line does.
DropSource Given(const std::string& path, const Options& options, std::int64_t now) {
  DropSource source;
  source.path = path;
  auto format = DropFormatOfName(source.path.filename().string());
  std::string why = "--drop";
  std::string bytes = platform::ReadSmallFile(source.path, kDropFileLimit);
  if (!format) {
    format = DropFormatOfBytes(bytes);
    why += ", read as " + std::string(DropFormatName(*format));
  }
  source.label = path + " (" + why + ")";
  CheckAge(source.path, source.label, now, options.max_age_seconds);
  source.info = ParseOrFail(*format, bytes, source.label);
  return source;
}

// The target of the symlink at `path`; empty when it is not a symlink.
std::optional<std::string> LinkTarget(const std::optional<fs::path>& path) {
  std::error_code error;
  if (!path || !fs::is_symlink(fs::symlink_status(*path, error))) return std::nullopt;
  auto target = fs::read_symlink(*path, error);
  if (error) return std::nullopt;
  return target.string();
}

// The name of the terminal on standard input (empty when it has none), or
// nothing when standard input is no terminal.
std::optional<std::string> StdinTerminal() {
  if (isatty(STDIN_FILENO) != 1) return std::nullopt;
  char name[PATH_MAX];
  if (ttyname_r(STDIN_FILENO, name, sizeof name) != 0) return std::string();
  return std::string(name);
}

}  // namespace

std::int64_t WallClockNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return Nanoseconds(now);
}

DropSource LoadDropFile(const fs::path& node, const Options& options, std::int64_t now) {
  return options.drop_file ? Given(*options.drop_file, options, now) : FromNode(node, options, now);
}

DescriptorKind KindOf(std::int64_t fd) {
  struct stat status {};
  if (fd < 0 || fd > INT_MAX || fstat(static_cast<int>(fd), &status) != 0) {
    return DescriptorKind::kNotOpen;
  }
  int descriptor = static_cast<int>(fd);
  if (platform::IsSocket(descriptor)) {
    if (!platform::IsStreamSocket(descriptor)) return DescriptorKind::kOtherSocket;
    return platform::HasPeer(descriptor) ? DescriptorKind::kStreamSocket
                                         : DescriptorKind::kUnconnectedSocket;
  }
  return isatty(descriptor) == 1 ? DescriptorKind::kTerminal : DescriptorKind::kOther;
}

LineFacts Probe(const DropInfo& info, const LineChoice& choice, const fs::path& devices) {
  LineFacts facts;
  if (auto fd = ProbedDescriptor(info, choice)) facts.descriptor = KindOf(*fd);
  facts.stdin_terminal = StdinTerminal();
  std::string port_name = platform::LineLinkName(ProbedPort(info, choice));
  std::string com2_name = platform::LineLinkName(kGatePort);
  auto entries = platform::FindEntries(devices, {port_name, com2_name});
  facts.port_link = LinkTarget(entries[0]);
  facts.com2_link = LinkTarget(entries[1]);
  return facts;
}

}  // namespace adapter
