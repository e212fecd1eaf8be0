#pragma once

// Deciding, from a parsed drop file and what the adapter found out about its
// descriptors and the node's links, what the gate's door file says and where
// its line link points. Plain code: probing and writing are the caller's.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "adapter/drop_file.h"
#include "gate/door_info.h"

namespace adapter {

// The speed written for a remote call whose drop file gives none, 0 or
// garbage: any non-zero speed makes the gate open its line.
inline constexpr std::int32_t kDefaultRemoteSpeed = 38400;

// The port the gate opens, and so the link the adapter writes.
inline constexpr int kGatePort = gate::kCallerPort;

// What the adapter found out before deciding.
struct LineFacts {
  // Descriptor `handle` of the drop file is open and is a socket, or a terminal.
  bool handle_is_socket = false;
  bool handle_is_tty = false;
  // The name of standard input when it is a pseudo-terminal.
  std::optional<std::string> stdin_pty;
  // Target of dosdevices/comN, N = ConfiguredPort(info), when that entry is a symlink.
  std::optional<std::string> port_link;
  // Target of dosdevices/com2 when that entry is a symlink.
  std::optional<std::string> com2_link;
};

// What to write for the call.
struct LinePlan {
  std::int32_t speed = 0;
  std::int16_t level = 0;
  // Point dosdevices/com2 here.
  std::optional<std::string> com2_target;
  // Remove dosdevices/com2: a link left by an earlier call.
  bool remove_com2 = false;
  std::string error;
  bool ok() const { return error.empty(); }
};

// True for link targets that name a line only for the call they were written
// for (a descriptor number or a pseudo-terminal), never a configured device.
bool IsPerCallTarget(std::string_view target);

// The COM port whose configured dosdevices link a serial call falls back on:
// n of DOOR.SYS "COMn:", or the gate's own port for DOOR32.SYS, which names none.
int ConfiguredPort(const DropInfo& info);

// Decides the door file's values and the line link for the call.
LinePlan PlanLine(const DropInfo& info, const LineFacts& facts);

// The bytes of OTDOORS.DAT: 11 lines with CR LF, the caller's name on line 1,
// the speed on line 5, the security level on line 11, the others empty.
std::string DoorInfoText(const LinePlan& plan, std::string_view caller_name);

}  // namespace adapter
