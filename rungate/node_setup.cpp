// The node directory's entries that the door command makes, removes and
// reads for a call.

#include "rungate/node_setup.h"

#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>

#include "adapter/drop_source.h"
#include "gate/system_log.h"
#include "node/node_files.h"
#include "node/node_writes.h"
#include "platform/base/dos_names.h"
#include "platform/files/file_io.h"
#include "platform/line/line_settings.h"
#include "platform/line/line_target.h"

namespace fs = std::filesystem;

namespace rungate {
namespace {

// The socket the drop file of this call names, when it is a live one.
std::optional<int> DropFileSocket(const adapter::Options& options) {
  try {
    adapter::DropSource drop = adapter::LoadDropFile(".", options, adapter::WallClockNow());
    if (drop.info.format != adapter::DropFormat::kDoor32 || !drop.info.handle) return {};
    if (*drop.info.handle < 0 || *drop.info.handle > INT32_MAX) return {};
    return static_cast<int>(*drop.info.handle);
  } catch (const std::exception&) {
    return {};
  }
}

// Links `name` to `target` when the node has no `name` in any letter case;
// another call on the node may have made it a moment ago.
std::string LinkWhenMissing(std::string_view name, const fs::path& target) {
  if (platform::FindEntry(".", name)) return {};
  try {
    platform::PlaceLink(std::string(name), target, false);
  } catch (const std::exception& failure) {
    if (platform::FindEntry(".", name)) return {};
    return failure.what();
  }
  return {};
}

}  // namespace

CallLog::~CallLog() {
  if (fd_ >= 0) close(fd_);
}

bool CallLog::Open() {
  fd_ = node::OpenCallLog(".", true);
  return fd_ >= 0;
}


void CallLog::Say(std::string_view text) noexcept { SayAs("run-gate", text); }

void CallLog::SayAs(std::string_view who, std::string_view text) noexcept {
  try {
    std::string line = std::string(who) + ": " + std::string(text);
    if (fd_ >= 0 && !failed_) {
      if (node::AppendToCallLog(fd_, line + "\n")) return;
      failed_ = true;
      const char* error = std::strerror(errno);
      gate::WriteSystemLog(LOG_ERR, "run-gate: cannot write " + std::string(node::kCallLog) +
                                        ": " + error + ": the call's lines go on here");
    }
    gate::WriteSystemLog(LOG_ERR, line);
  } catch (...) {
    // A line that cannot be made is lost; the call goes on as it would.
  }
}

std::vector<std::string> RemoveEarlierMarks() {
  return node::RemoveAll(".", {node::kHangUpMark, node::kOutcome});
}

std::string PointDriveC(const std::string& dir) {
  try {
    fs::path devices = node::DevicesFolder(".");
    fs::path link = node::EntryPath(devices, node::kDriveC);
    std::error_code error;
    fs::file_status status = fs::symlink_status(link, error);
    if (fs::exists(status) && !fs::is_symlink(status)) {
      return link.string() + " is not a link: left as it is";
    }
    // The link sits one folder below the node directory.
    std::string target = fs::path(dir).is_absolute() ? dir : "../" + dir;
    platform::PlaceLink(link, target);
  } catch (const std::exception& failure) {
    return failure.what();
  }
  return {};
}

std::string LinkShared(const std::string& file) {
  std::string problem = LinkWhenMissing(node::kSecure, file);
  if (!problem.empty()) return problem;
  fs::path settings = fs::path(file).parent_path() / std::string(node::kSettings);
  // The settings beside a relative SECURE.DAT are found from the node.
  std::error_code error;
  if (!fs::exists(fs::symlink_status(settings, error))) return {};
  return LinkWhenMissing(node::kSettings, settings);
}

LinkedDescriptors LinkedBy(const adapter::LinePlan& plan) {
  auto fd = [](const std::optional<std::string>& target) {
    return target ? platform::InheritedDescriptor(*target) : -1;
  };
  return {fd(plan.com2_target), fd(plan.hangup_target)};
}

std::vector<int> CallersSockets(const adapter::Options& options,
                                const std::optional<LinkedDescriptors>& linked,
                                std::optional<int> passed, bool read_drop_file) {
  std::vector<int> sockets;
  auto add = [&](int fd) {
    if (std::find(sockets.begin(), sockets.end(), fd) == sockets.end() &&
        platform::IsConnectedStreamSocket(fd)) {
      sockets.push_back(fd);
    }
  };
  if (linked) {
    add(linked->line);
    add(linked->hang_up);
  } else if (auto fd = read_drop_file ? DropFileSocket(options) : std::nullopt) {
    add(*fd);
  }
  if (passed) add(*passed);
  return sockets;
}

}  // namespace rungate
