// gate-adapter: run by a Linux BBS host (through the door command run-gate)
// before the gate. It reads the drop file the host wrote for this call and
// writes, in the node directory, the gate's OTDOORS.DAT, its line link
// dosdevices/com2, for a host that relays the caller's socket through a
// terminal the hang-up link dosdevices/com2-hangup, for a socket that
// carries no telnet framing the mark dosdevices/com2-plain, and for a drop
// file that names the board OTBOARD.DAT. Exit code 0 when
// they are in place, with one line on standard error saying which line was
// chosen and why; otherwise 1 (2 for a wrong command line) with one line
// saying what is wrong.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "adapter/drop_source.h"
#include "adapter/line_plan.h"
#include "adapter/options.h"
#include "gate/board_name.h"
#include "platform/base/dos_names.h"
#include "platform/files/file_io.h"
#include "platform/line/line_target.h"

namespace fs = std::filesystem;

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr std::string_view kDoorInfoName = gate::kDoorInfoFile;
const std::string kGateLinkName = platform::LineLinkName(adapter::kGatePort);
constexpr mode_t kNewFileMode = 0644;  // the caller's level: no one else may write it
constexpr mode_t kNewDirMode = 0755;  // no one but the owner may change a node

// Replaces the file at `target` by one holding `bytes`, so that a reader sees
// either the old file or the whole new one.
void ReplaceFile(const fs::path& target, std::string_view bytes) {
  platform::PlaceFile(target, bytes, {kNewFileMode, false, false, true});
}

// The node's dosdevices folder, made when it is missing.
fs::path DevicesDir(const fs::path& node) {
  fs::path devices = platform::EntryOrNew(node, platform::kDosDevices);
  if (mkdir(devices.c_str(), kNewDirMode) != 0 && errno != EEXIST) {
    int error = errno;
    throw adapter::AdapterError("cannot make " + devices.string() + ": " + std::strerror(error));
  }
  return devices;
}

// dosdevices/`name` of the node when it is a symlink.
std::optional<fs::path> DeviceLink(const fs::path& node, const std::string& name) {
  auto devices = platform::FindEntry(node, platform::kDosDevices);
  auto entry = devices ? platform::FindEntry(*devices, name) : std::nullopt;
  std::error_code error;
  if (!entry || !fs::is_symlink(fs::symlink_status(*entry, error))) return std::nullopt;
  return entry;
}

// Removes dosdevices/com2 when it is a link that an earlier call left.
void RemoveStaleLink(const fs::path& node) {
  auto link = DeviceLink(node, kGateLinkName);
  std::error_code error;
  if (link && adapter::IsPerCallTarget(fs::read_symlink(*link, error).string())) {
    unlink(link->c_str());
  }
}

// Removes dosdevices/com2-hangup: it only ever names an earlier call's socket.
void RemoveHangupLink(const fs::path& node) {
  if (auto link = DeviceLink(node, adapter::kHangupLinkName)) unlink(link->c_str());
}

// Removes dosdevices/com2-plain: it only ever speaks of an earlier call's
// socket. Whatever stands under the name goes, a directory only when empty.
void RemovePlainMark(const fs::path& node) {
  auto devices = platform::FindEntry(node, platform::kDosDevices);
  auto mark = devices ? platform::FindEntry(*devices, adapter::kPlainMarkName) : std::nullopt;
  std::error_code error;
  if (mark) fs::remove(*mark, error);
}

// Writes the line links and the plain mark of `plan` and removes those of an
// earlier call.
void WriteLinks(const fs::path& node, const adapter::LinePlan& plan) {
  fs::path devices;
  if (plan.com2_target || plan.hangup_target) devices = DevicesDir(node);
  if (plan.com2_target) {
    platform::PlaceLink(platform::EntryOrNew(devices, kGateLinkName), *plan.com2_target);
  } else if (plan.remove_com2) {
    RemoveStaleLink(node);
  }
  if (plan.hangup_target) {
    platform::PlaceLink(platform::EntryOrNew(devices, adapter::kHangupLinkName),
                        *plan.hangup_target);
  } else {
    RemoveHangupLink(node);
  }
  if (plan.plain_socket) {
    ReplaceFile(platform::EntryOrNew(devices, adapter::kPlainMarkName), "");
  } else {
    RemovePlainMark(node);
  }
}

// Removes the board's name an earlier call's drop file gave.
void RemoveCallBoard(const fs::path& node) {
  if (auto board = platform::FindEntry(node, gate::kCallBoardFile)) unlink(board->c_str());
}

// The board's name this call's drop file gives, for the completion screen,
// or none, so that no earlier call's name is shown.
void WriteCallBoard(const fs::path& node, const adapter::DropInfo& info) {
  std::optional<std::string> text = adapter::CallBoardText(info);
  if (!text) {
    RemoveCallBoard(node);
    return;
  }
  ReplaceFile(platform::EntryOrNew(node, gate::kCallBoardFile), *text);
}

// Does the whole job for node directory `node`; returns the line for
// standard error.
std::string Run(const fs::path& node, const adapter::Options& options) {
  adapter::DropSource drop = adapter::LoadDropFile(node, options, adapter::WallClockNow());
  fs::path devices = platform::EntryOrNew(node, platform::kDosDevices);
  adapter::LinePlan plan = adapter::PlanLine(
      drop.info, options.line, adapter::Probe(drop.info, options.line, devices), options.telnet);
  if (!plan.ok()) throw adapter::AdapterError(drop.label + ": " + plan.error);
  WriteLinks(node, plan);
  WriteCallBoard(node, drop.info);
  ReplaceFile(platform::EntryOrNew(node, kDoorInfoName), adapter::DoorInfoText(plan, drop.info));
  return drop.label + ": " + plan.choice;
}

// After a failure, nothing of an earlier call may be left for the gate to act
// on: without OTDOORS.DAT it ends quietly and hands the caller back.
void RemoveLeftovers(const fs::path& node) {
  if (auto door_info = platform::FindEntry(node, kDoorInfoName)) unlink(door_info->c_str());
  RemoveStaleLink(node);
  RemoveHangupLink(node);
  RemovePlainMark(node);
  RemoveCallBoard(node);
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
