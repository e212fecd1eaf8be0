// The gate's per-call files, written from this call's drop file, and those of
// an earlier call removed.

#include "adapter/call_files.h"

#include <unistd.h>

#include <optional>
#include <system_error>

#include "node/node_files.h"
#include "node/node_writes.h"
#include "platform/base/dos_names.h"
#include "platform/files/file_io.h"

namespace fs = std::filesystem;

namespace adapter {
namespace {

// dosdevices/`name` of the node when it is a symlink.
std::optional<fs::path> DeviceLink(const fs::path& node_dir, std::string_view name) {
  auto devices = platform::FindEntry(node_dir, node::kDevices);
  auto entry = devices ? platform::FindEntry(*devices, name) : std::nullopt;
  std::error_code error;
  if (!entry || !fs::is_symlink(fs::symlink_status(*entry, error))) return std::nullopt;
  return entry;
}

// Removes dosdevices/com2 when it is a link that an earlier call left.
void RemoveStaleLink(const fs::path& node_dir) {
  auto link = DeviceLink(node_dir, node::kLineLink);
  std::error_code error;
  if (link && IsPerCallTarget(fs::read_symlink(*link, error).string())) unlink(link->c_str());
}

// Removes dosdevices/com2-hangup: it only ever names an earlier call's socket.
void RemoveHangupLink(const fs::path& node_dir) {
  if (auto link = DeviceLink(node_dir, node::kHangUpLink)) unlink(link->c_str());
}

// Removes dosdevices/com2-plain: it only ever speaks of an earlier call's
// socket. Whatever stands under the name goes, a directory only when empty.
void RemovePlainMark(const fs::path& node_dir) {
  if (auto devices = platform::FindEntry(node_dir, node::kDevices)) {
    node::RemoveAll(*devices, node::kPlainMark);
  }
}

// Writes the line links and the plain mark of `plan` and removes those of an
// earlier call.
void WriteLinks(const fs::path& node_dir, const LinePlan& plan) {
  fs::path devices;
  if (plan.com2_target || plan.hangup_target) devices = node::DevicesFolder(node_dir);
  if (plan.com2_target) {
    platform::PlaceLink(node::EntryPath(devices, node::kLineLink), *plan.com2_target);
  } else if (plan.remove_com2) {
    RemoveStaleLink(node_dir);
  }
  if (plan.hangup_target) {
    platform::PlaceLink(node::EntryPath(devices, node::kHangUpLink), *plan.hangup_target);
  } else {
    RemoveHangupLink(node_dir);
  }
  if (plan.plain_socket) {
    node::ReplaceFile(node::EntryPath(devices, node::kPlainMark), "");
  } else {
    RemovePlainMark(node_dir);
  }
}

// The board's name this call's drop file gives, for the completion screen,
// or none, so that no earlier call's name is shown.
void WriteCallBoard(const fs::path& node_dir, const DropInfo& info) {
  std::optional<std::string> text = CallBoardText(info);
  if (!text) {
    node::RemoveAll(node_dir, node::kCallBoard);
    return;
  }
  node::ReplaceFile(node::EntryPath(node_dir, node::kCallBoard), *text);
}

}  // namespace

void RemoveLeftovers(const fs::path& node_dir) noexcept {
  try {
    node::RemoveAll(node_dir, node::kDoorInfo);
    RemoveStaleLink(node_dir);
    RemoveHangupLink(node_dir);
    RemovePlainMark(node_dir);
    node::RemoveAll(node_dir, node::kCallBoard);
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

// OTDOORS.DAT is written last, so a gate started after a failure part-way
// finds none.
void WriteCall(const fs::path& node_dir, const Adapted& adapted) {
  WriteLinks(node_dir, adapted.plan);
  WriteCallBoard(node_dir, adapted.drop.info);
  node::ReplaceFile(node::EntryPath(node_dir, node::kDoorInfo),
                    DoorInfoText(adapted.plan, adapted.drop.info));
}

Adapted AdaptCall(const fs::path& node_dir, const Options& options) {
  try {
    Adapted adapted = InspectCall(node_dir, options);
    WriteCall(node_dir, adapted);
    return adapted;
  } catch (...) {
    RemoveLeftovers(node_dir);
    throw;
  }
}

}  // namespace adapter
