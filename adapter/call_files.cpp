// The gate's per-call files, written from this call's drop file, and those of
// an earlier call removed.

#include "adapter/call_files.h"

#include <unistd.h>

#include <optional>
#include <system_error>

#include "adapter/caller_identity.h"
#include "node/node_files.h"
#include "node/node_writes.h"
#include "platform/base/dos_names.h"
#include "platform/files/file_io.h"

namespace fs = std::filesystem;

namespace adapter {
namespace {

// The node's per-call entries in dosdevices, found with one look through it.
struct DeviceEntries {
  fs::path devices;  // the folder, or empty when there is none
  std::optional<fs::path> line, hang_up, plain;
};

DeviceEntries FindDeviceEntries(const fs::path& node_dir) {
  DeviceEntries found;
  auto devices = platform::FindEntry(node_dir, node::kDevices);
  if (!devices) return found;
  found.devices = *devices;
  auto entries =
      platform::FindEntries(*devices, {node::kLineLink, node::kHangUpLink, node::kPlainMark});
  found.line = entries[0];
  found.hang_up = entries[1];
  found.plain = entries[2];
  return found;
}

bool IsLink(const std::optional<fs::path>& entry) {
  std::error_code error;
  return entry && fs::is_symlink(fs::symlink_status(*entry, error));
}

// Removes dosdevices/com2 when it is a link that an earlier call left.
void RemoveStaleLink(const DeviceEntries& entries) {
  std::error_code error;
  if (IsLink(entries.line) && IsPerCallTarget(fs::read_symlink(*entries.line, error).string())) {
    unlink(entries.line->c_str());
  }
}

// Removes dosdevices/com2-hangup: it only ever names an earlier call's socket.
void RemoveHangupLink(const DeviceEntries& entries) {
  if (IsLink(entries.hang_up)) unlink(entries.hang_up->c_str());
}

// Removes dosdevices/com2-plain: it only ever speaks of an earlier call's
// socket. Whatever stands under the name goes (in any letter case), a
// directory only when empty.
void RemovePlainMark(const DeviceEntries& entries) {
  if (entries.plain) node::RemoveAll(entries.devices, {node::kPlainMark});
}

// Writes the line links and the plain mark of `plan` and removes those of an
// earlier call.
void WriteLinks(const fs::path& node_dir, const LinePlan& plan) {
  DeviceEntries entries = FindDeviceEntries(node_dir);
  if ((plan.com2_target || plan.hangup_target || plan.plain_socket) && entries.devices.empty()) {
    entries.devices = node::DevicesFolder(node_dir);
  }
  auto path = [&](const std::optional<fs::path>& entry, std::string_view name) {
    return entry ? *entry : entries.devices / std::string(name);
  };
  if (plan.com2_target) {
    platform::PlaceLink(path(entries.line, node::kLineLink), *plan.com2_target);
  } else if (plan.remove_com2) {
    RemoveStaleLink(entries);
  }
  if (plan.hangup_target) {
    platform::PlaceLink(path(entries.hang_up, node::kHangUpLink), *plan.hangup_target);
  } else {
    RemoveHangupLink(entries);
  }
  if (plan.plain_socket) {
    node::ReplaceFile(path(entries.plain, node::kPlainMark), "");
  } else {
    RemovePlainMark(entries);
  }
}

// The node's per-call files, found with one look.
struct CallEntries {
  std::optional<fs::path> board, caller, door_info;
};

CallEntries FindCallEntries(const fs::path& node_dir) {
  auto entries =
      platform::FindEntries(node_dir, {node::kCallBoard, node::kCaller, node::kDoorInfo});
  return {entries[0], entries[1], entries[2]};
}

// The path of a per-call file: the entry there in any letter case, else new.
fs::path CallFile(const std::optional<fs::path>& entry, const fs::path& node_dir,
                  std::string_view name) {
  return entry ? *entry : node_dir / std::string(name);
}

// The board's name this call's drop file gives, for the completion screen,
// or none, so that no earlier call's name is shown.
void WriteCallBoard(const fs::path& node_dir, const DropInfo& info, const CallEntries& entries) {
  std::optional<std::string> text = CallBoardText(info);
  if (!text) {
    if (entries.board) node::RemoveAll(node_dir, {node::kCallBoard});
    return;
  }
  node::ReplaceFile(CallFile(entries.board, node_dir, node::kCallBoard), *text);
}

// Removes OTDOORS.DAT, in any letter case; one that cannot be removed is a
// failure, since the gate would act on it.
void RemoveDoorInfo(const fs::path& node_dir) {
  node::RemoveAll(node_dir, {node::kDoorInfo});
  if (auto left = platform::FindEntry(node_dir, node::kDoorInfo)) {
    throw AdapterError("cannot remove " + left->string() + " of an earlier call");
  }
}

}  // namespace

void RemoveLeftovers(const fs::path& node_dir) noexcept {
  try {
    node::RemoveAll(node_dir, {node::kDoorInfo, node::kCallBoard, node::kCaller});
    DeviceEntries entries = FindDeviceEntries(node_dir);
    RemoveStaleLink(entries);
    RemoveHangupLink(entries);
    RemovePlainMark(entries);
  } catch (...) {
    // What could not be removed stays; the failure already ends the call.
  }
}

Adapted InspectCall(const fs::path& node_dir, const Options& options) {
  Adapted adapted{LoadDropFile(node_dir, options, WallClockNow()), {}, {}};
  const DropInfo& info = adapted.drop.info;
  fs::path devices = platform::EntryOrNew(node_dir, node::kDevices);
  adapted.plan = PlanLine(info, options.line, Probe(info, options.line, devices), options.telnet);
  if (!adapted.plan.ok()) throw AdapterError(adapted.drop.label + ": " + adapted.plan.error);
  adapted.report = adapted.drop.label + ": " + adapted.plan.choice;
  return adapted;
}

// An earlier call's OTDOORS.DAT goes before anything is written and this
// call's is written last, so a gate started after a failure part-way finds
// none, and never one of an earlier caller beside this call's links.
void WriteCall(const fs::path& node_dir, const Adapted& adapted) {
  RemoveDoorInfo(node_dir);
  WriteLinks(node_dir, adapted.plan);
  CallEntries entries = FindCallEntries(node_dir);
  WriteCallBoard(node_dir, adapted.drop.info, entries);
  node::ReplaceFile(CallFile(entries.caller, node_dir, node::kCaller),
                    CallerIdentityFile(adapted.drop.info));
  node::ReplaceFile(CallFile(entries.door_info, node_dir, node::kDoorInfo),
                    DoorInfoText(adapted.plan, adapted.drop.info));
}

Adapted AdaptCall(const fs::path& node_dir, const Options& options) {
  try {
    RemoveDoorInfo(node_dir);
    Adapted adapted = InspectCall(node_dir, options);
    WriteCall(node_dir, adapted);
    return adapted;
  } catch (...) {
    RemoveLeftovers(node_dir);
    throw;
  }
}

}  // namespace adapter
