#pragma once

// Deciding, from a parsed drop file, what the sysop said about the host, and
// what the adapter found out about its descriptors and the node's links, what
// the gate's door file says, where its line links point and whether its
// socket speaks telnet. Plain code: probing and writing are the caller's.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "adapter/drop_file.h"
#include "node/node_files.h"
#include "platform/line/line_target.h"

namespace adapter {

// The speed written for a remote call whose drop file gives none, 0 or
// garbage: any non-zero speed makes the gate open its line.
inline constexpr std::int32_t kDefaultRemoteSpeed = 38400;

// The port the gate opens, and so the link the adapter writes.
inline constexpr int kGatePort = node::kCallerPort;

// The link to the caller's socket that a relaying host keeps open while the
// caller's line is the terminal: the gate shuts it down to hang a rejected
// caller up. It sits beside the gate's line link, dosdevices/com2.
inline const std::string kHangupLinkName = platform::HangupLinkName(kGatePort);

// What the sysop says the host does (--line); kAuto lets the adapter tell
// from the drop file and the descriptors.
enum class LineMode { kAuto, kStdio, kSocket, kSerial, kLocal };

// The --line choice: the mode, and for socket:N the descriptor N, for
// serial:N the COM port N.
struct LineChoice {
  LineMode mode = LineMode::kAuto;
  std::optional<std::int64_t> number;
};

// Reads the value of --line: auto, stdio, socket, socket:N, serial, serial:N
// (N from 1 to 99) or local. Empty when it is none of these.
std::optional<LineChoice> ParseLineChoice(std::string_view text);

// Whether a socket line carries telnet framing (--telnet): kAuto tells from
// the host that wrote the drop file.
enum class TelnetMode { kAuto, kYes, kNo };

// Reads the value of --telnet: auto, yes or no. Empty for anything else.
std::optional<TelnetMode> ParseTelnetMode(std::string_view text);

// The mark beside the gate's line link that says its socket carries plain
// bytes: a host that took the telnet framing out itself.
inline const std::string kPlainMarkName = platform::PlainSocketMarkName(kGatePort);

// What an inherited descriptor turned out to be. A stream socket counts as
// one only with a peer; one without (a socket the host listens on) carries
// no caller, and shutting it down would stop the host taking calls.
enum class DescriptorKind {
  kNotOpen,
  kStreamSocket,
  kUnconnectedSocket,
  kOtherSocket,
  kTerminal,
  kOther
};

// What the adapter found out before deciding.
struct LineFacts {
  // What descriptor ProbedDescriptor() is; empty when no descriptor is named.
  std::optional<DescriptorKind> descriptor;
  // The terminal on standard input: its name (empty when it has none), or
  // nothing when standard input is no terminal.
  std::optional<std::string> stdin_terminal;
  // Target of dosdevices/comN, N = ProbedPort(), when that entry is a symlink.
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
  // Point dosdevices/com2-hangup here; without it the link is removed.
  std::optional<std::string> hangup_target;
  // The line is an inherited socket.
  bool socket_line = false;
  // Write dosdevices/com2-plain: the socket carries no telnet framing.
  // Without it the mark is removed.
  bool plain_socket = false;
  // What the gate will see (the level and the speed), what was chosen for
  // the line and why, for the sysop: one line.
  std::string choice;
  std::string error;
  bool ok() const { return error.empty(); }
};

// True for link targets that name a line only for the call they were written
// for (a descriptor number or a pseudo-terminal), never a configured device.
bool IsPerCallTarget(std::string_view target);

// The COM port whose configured dosdevices link a serial call uses: N of
// serial:N, else n of DOOR.SYS "COMn:", else the gate's own port (DOOR32.SYS
// names none).
int ProbedPort(const DropInfo& info, const LineChoice& choice);

// The descriptor to look at: N of socket:N, else the drop file's handle.
std::optional<std::int64_t> ProbedDescriptor(const DropInfo& info, const LineChoice& choice);

// True when DOOR32.SYS line 4 names Synchronet (its first word, any case):
// its socket doors get a passthru socket from which it has taken the telnet
// framing out, and into which it doubles a byte 255 itself.
bool IsSynchronet(std::string_view host_software);

// Decides the door file's values, the line links and, for a socket line,
// whether it speaks telnet, for the call.
LinePlan PlanLine(const DropInfo& info, const LineChoice& choice, const LineFacts& facts,
                  TelnetMode telnet = TelnetMode::kAuto);

// The bytes of OTDOORS.DAT: 11 lines with CR LF, the caller's name on line 1,
// the speed on line 5, the security level on line 11, the others empty.
std::string DoorInfoText(const LinePlan& plan, const DropInfo& info);

// The bytes of OTBOARD.DAT, the board's name the completion screen gives
// when the node has no setting of its own: the name the drop file gives,
// cleaned for the gate's screen; nothing when the drop file names no board.
std::optional<std::string> CallBoardText(const DropInfo& info);

}  // namespace adapter
