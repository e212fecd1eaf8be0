// How the adapter picks the caller's line from the drop file and what it
// found, and the door file it writes for the gate.

#include "adapter/line_plan.h"

#include <array>
#include <cctype>
#include <limits>
#include <utility>

#include "node/board_text.h"
#include "node/node_files.h"

namespace adapter {
namespace {

constexpr std::string_view kCrLf = "\r\n";
// The file ends with the last line the gate reads.
constexpr int kDoorInfoLines = node::kDoorInfoLevelLine;
constexpr int kNameLine = 1;
constexpr int kMaxComPort = 99;
constexpr int kMaxNumberDigits = 10;
constexpr std::int64_t kMaxDescriptor = std::numeric_limits<int>::max();

constexpr std::array<std::string_view, 3> kPerCallPrefixes = {
    "/proc/self/fd/", "/dev/fd/", "/dev/pts/"};
constexpr std::string_view kPtyPrefix = "/dev/pts/";
// The gate's own standard input.
constexpr std::string_view kStdinLink = "/proc/self/fd/0";

constexpr std::pair<std::string_view, LineMode> kModeNames[] = {
    {"auto", LineMode::kAuto},     {"stdio", LineMode::kStdio}, {"socket", LineMode::kSocket},
    {"serial", LineMode::kSerial}, {"local", LineMode::kLocal},
};
constexpr std::pair<std::string_view, TelnetMode> kTelnetNames[] = {
    {"auto", TelnetMode::kAuto}, {"yes", TelnetMode::kYes}, {"no", TelnetMode::kNo}};
constexpr std::string_view kSynchronet = "synchronet";

// The link that gives the gate descriptor `fd` of its own process.
std::string DescriptorLink(std::int64_t fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The speed written for a remote call: the drop file's when it is a usable one.
std::int32_t RemoteSpeed(const std::optional<std::int64_t>& speed) {
  if (speed && *speed > 0 && *speed <= std::numeric_limits<std::int32_t>::max()) {
    return static_cast<std::int32_t>(*speed);
  }
  return kDefaultRemoteSpeed;
}

// A number as written on a command line: decimal digits only.
std::optional<std::int64_t> PlainNumber(std::string_view text) {
  if (text.empty() || text.size() > kMaxNumberDigits) return std::nullopt;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return LeadingInteger(text);
}

// DOOR32.SYS's number for the comm type.
int CommTypeNumber(CommType type) {
  switch (type) {
    case CommType::kLocal:
      return 0;
    case CommType::kSerial:
      return 1;
    case CommType::kSocket:
      break;
  }
  return 2;
}

// Descriptor `fd` when it is an inherited stream socket.
std::optional<std::int64_t> StreamSocket(const std::optional<std::int64_t>& fd,
                                         const LineFacts& facts) {
  if (!fd || *fd < 0 || *fd > kMaxDescriptor) return std::nullopt;
  if (facts.descriptor != DescriptorKind::kStreamSocket) return std::nullopt;
  return fd;
}

// Descriptor `fd` when it is an inherited terminal.
std::optional<std::int64_t> OpenTerminal(const std::optional<std::int64_t>& fd,
                                         const LineFacts& facts) {
  if (!fd || *fd < 0 || *fd > kMaxDescriptor) return std::nullopt;
  if (facts.descriptor != DescriptorKind::kTerminal) return std::nullopt;
  return fd;
}

// What the descriptor `fd`, called `what` ("handle", "descriptor"), was found to be.
std::string DescriptorText(std::string_view what, const std::optional<std::int64_t>& fd,
                           const LineFacts& facts) {
  if (!fd) return "no handle on line 2";
  std::string text = std::string(what) + " " + std::to_string(*fd);
  if (*fd < 0) return text + " is no socket";
  switch (facts.descriptor.value_or(DescriptorKind::kNotOpen)) {
    case DescriptorKind::kNotOpen:
      return text + " is not open";
    case DescriptorKind::kStreamSocket:
      return text + " is a socket";
    case DescriptorKind::kUnconnectedSocket:
      return text + " is a stream socket with no peer (a socket the host listens on, say)";
    case DescriptorKind::kOtherSocket:
      return text + " is a socket but no stream socket";
    case DescriptorKind::kTerminal:
      return text + " is a terminal";
    case DescriptorKind::kOther:
      break;
  }
  return text + " is no socket";
}

std::string StdinText(const LineFacts& facts) {
  return facts.stdin_terminal ? "stdin is a terminal" : "stdin is no terminal";
}

std::string PortName(int port) { return "COM" + std::to_string(port) + ":"; }
std::string PortLinkName(int port) { return "dosdevices/" + platform::LineLinkName(port); }

// The port link the sysop made, when there is one: a link to a line of one
// call only (a pty, a descriptor) was left by an earlier call and names no port.
std::optional<std::string> ConfiguredLink(const LineFacts& facts) {
  if (facts.port_link && !facts.port_link->empty() && !IsPerCallTarget(*facts.port_link)) {
    return facts.port_link;
  }
  return std::nullopt;
}

// "the terminal on stdin /dev/pts/3".
std::string TerminalText(const std::string& name) {
  return name.empty() ? "the terminal on stdin" : "the terminal on stdin " + name;
}

// The link to the terminal on stdin: a pty by its name, which the gate opens
// for itself; any other terminal as the gate's own standard input.
std::string TerminalTarget(const std::string& name) {
  return name.substr(0, kPtyPrefix.size()) == kPtyPrefix ? name : std::string(kStdinLink);
}

// The caller's line is the terminal on stdin.
void UseTerminal(const LineFacts& facts, const std::string& why, LinePlan& plan) {
  plan.com2_target = TerminalTarget(*facts.stdin_terminal);
  plan.choice = "caller's line is " + TerminalText(*facts.stdin_terminal) + " (" + why + ")";
}

// A host that relays between the caller's socket and the terminal on stdin:
// the terminal is the line, the socket is kept to hang the caller up.
void UseRelayedTerminal(std::int64_t fd, const LineFacts& facts, const std::string& why,
                        LinePlan& plan) {
  plan.com2_target = TerminalTarget(*facts.stdin_terminal);
  plan.hangup_target = DescriptorLink(fd);
  plan.choice = "caller's line is " + TerminalText(*facts.stdin_terminal) +
                ", the socket on descriptor " + std::to_string(fd) + " kept for the hang-up (" +
                why + ")";
}

// The caller's line is the inherited socket `fd`.
void UseSocket(std::int64_t fd, const std::string& why, LinePlan& plan) {
  plan.com2_target = DescriptorLink(fd);
  plan.socket_line = true;
  plan.choice =
      "caller's line is the socket on descriptor " + std::to_string(fd) + " (" + why + ")";
}

// The caller's line is the serial port the host holds open as `fd`.
void UsePortDescriptor(std::int64_t fd, const std::string& why, LinePlan& plan) {
  plan.com2_target = DescriptorLink(fd);
  plan.choice =
      "caller's line is the open port on descriptor " + std::to_string(fd) + " (" + why + ")";
}

// The caller's line is serial port `port`: its configured link, else the Linux
// port of that number (COM1 is /dev/ttyS0).
void UseSerial(int port, const LineFacts& facts, const std::string& why, LinePlan& plan) {
  if (auto link = ConfiguredLink(facts)) {
    plan.com2_target = *link;
    plan.choice = "caller's line is the serial port " + PortLinkName(port) + " -> " + *link +
                  " (" + why + ")";
    return;
  }
  plan.com2_target = "/dev/ttyS" + std::to_string(port - 1);
  plan.choice = "caller's line is the serial port " + *plan.com2_target + " (" + why + ", no " +
                PortLinkName(port) + " port link)";
}

// A local call: no line, and no link of an earlier call left for the gate.
void UseLocal(const LineFacts& facts, const std::string& why, LinePlan& plan) {
  plan.speed = 0;
  plan.remove_com2 = facts.com2_link && IsPerCallTarget(*facts.com2_link);
  plan.choice = "local call, no line (" + why + ")";
}

// What a port-naming drop file says of the call, for the sysop: "COM1:", or
// for CHAIN.TXT whether it is remote and on which port.
std::string PortText(const DropInfo& info) {
  if (info.format != DropFormat::kChainTxt) return PortName(info.com_port);
  if (info.comm_type == CommType::kLocal) return "CHAIN.TXT local call";
  std::string text = "CHAIN.TXT remote call";
  if (info.com_port > 0) text += " on " + PortName(info.com_port);
  return text;
}

// DOOR.SYS, DORINFO1.DEF and CHAIN.TXT name a port, or a local call: a modem
// where the sysop linked one, else the terminal of a host that runs doors on
// a pty.
void PlanPortFile(const DropInfo& info, const LineFacts& facts, LinePlan& plan) {
  if (info.comm_type == CommType::kLocal) return UseLocal(facts, PortText(info), plan);
  int port = info.com_port > 0 ? info.com_port : kGatePort;
  if (ConfiguredLink(facts)) return UseSerial(port, facts, PortText(info), plan);
  std::string why = PortText(info) + " without a " + PortLinkName(port) + " port link";
  if (facts.stdin_terminal) return UseTerminal(facts, why, plan);
  plan.error = "no line for the remote call: " + why + ", stdin is no terminal";
}

// The guess from DOOR32.SYS and the descriptors. Hosts write comm types and
// handles that do not match how they start the door, so the descriptors
// decide: an inherited stream socket, an open port, the terminal on stdin.
void PlanDoor32(const DropInfo& info, const LineFacts& facts, LinePlan& plan) {
  std::string why = "comm type " + std::to_string(CommTypeNumber(info.comm_type)) + ", " +
                    DescriptorText("handle", info.handle, facts);
  if (auto socket = StreamSocket(info.handle, facts)) {
    if (facts.stdin_terminal) {
      return UseRelayedTerminal(*socket, facts, why + ", stdin is a terminal: the host relays",
                                plan);
    }
    return UseSocket(*socket, why + ", " + StdinText(facts), plan);
  }
  if (info.comm_type == CommType::kSerial) {
    if (auto port = OpenTerminal(info.handle, facts)) return UsePortDescriptor(*port, why, plan);
  }
  if (facts.stdin_terminal) return UseTerminal(facts, why, plan);
  why += ", " + StdinText(facts);
  if (info.comm_type == CommType::kLocal) return UseLocal(facts, why, plan);
  if (info.comm_type == CommType::kSerial && ConfiguredLink(facts)) {
    return UseSerial(kGatePort, facts, why, plan);
  }
  if (info.comm_type == CommType::kSerial) why += ", no " + PortLinkName(kGatePort) + " port link";
  plan.error = "no line for the remote call: " + why;
}

// --line stdio: the terminal on stdin, with the drop file's socket kept for
// the hang-up when the host left it open.
void PlanStdio(const DropInfo& info, const LineFacts& facts, LinePlan& plan) {
  if (!facts.stdin_terminal) {
    plan.error = "--line stdio: stdin is no terminal";
    return;
  }
  if (auto socket = StreamSocket(info.handle, facts)) {
    return UseRelayedTerminal(*socket, facts,
                              "--line stdio, " + DescriptorText("handle", info.handle, facts),
                              plan);
  }
  UseTerminal(facts, "--line stdio", plan);
}

// What the plan says of the socket's framing, after the line's own choice.
void DecideTelnet(const DropInfo& info, TelnetMode telnet, LinePlan& plan) {
  switch (telnet) {
    case TelnetMode::kYes:
      plan.choice += ", telnet framing (--telnet yes)";
      return;
    case TelnetMode::kNo:
      plan.plain_socket = true;
      plan.choice += ", no telnet framing (--telnet no)";
      return;
    case TelnetMode::kAuto:
      break;
  }
  if (info.format == DropFormat::kDoor32 && IsSynchronet(info.host_software)) {
    plan.plain_socket = true;
    plan.choice += ", no telnet framing (Synchronet's passthru socket)";
  } else {
    plan.choice += ", telnet framing (the caller's own connection)";
  }
}

// --line socket[:N]: descriptor N or the drop file's handle, which must be an
// inherited stream socket.
void PlanSocket(const DropInfo& info, const LineChoice& choice, const LineFacts& facts,
                LinePlan& plan) {
  std::string option = "--line socket";
  if (choice.number) option += ":" + std::to_string(*choice.number);
  auto fd = ProbedDescriptor(info, choice);
  if (!fd) {
    plan.error = option + ": the drop file names no socket";
    return;
  }
  if (auto socket = StreamSocket(fd, facts)) return UseSocket(*socket, option, plan);
  plan.error = option + ": " + DescriptorText(choice.number ? "descriptor" : "handle", fd, facts);
}

// --line serial[:N]: port N, or the drop file's port; DOOR32.SYS comm type 1
// with an open port's handle uses that descriptor.
void PlanSerial(const DropInfo& info, const LineChoice& choice, const LineFacts& facts,
                LinePlan& plan) {
  std::string option = "--line serial";
  if (choice.number) option += ":" + std::to_string(*choice.number);
  if (!choice.number && info.comm_type == CommType::kSerial) {
    if (auto port = OpenTerminal(info.handle, facts)) {
      return UsePortDescriptor(*port, option + ", " + DescriptorText("handle", port, facts),
                               plan);
    }
  }
  UseSerial(ProbedPort(info, choice), facts, option, plan);
}

// What the gate will see of the call, from the drop file: "level 20, speed
// 38400", and where the speed is not the drop file's, what that gave.
std::string CallText(const LinePlan& plan, const DropInfo& info) {
  std::string text =
      "level " + std::to_string(plan.level) + ", speed " + std::to_string(plan.speed);
  if (plan.speed == 0 || (info.speed && *info.speed == plan.speed)) return text;
  if (!info.speed) return text + " (the drop file gives none)";
  return text + " (the drop file gives " + std::to_string(*info.speed) + ")";
}

}  // namespace

std::optional<TelnetMode> ParseTelnetMode(std::string_view text) {
  for (auto [known, mode] : kTelnetNames) {
    if (text == known) return mode;
  }
  return std::nullopt;
}

bool IsSynchronet(std::string_view host_software) {
  std::string_view word = host_software.substr(0, host_software.find_first_of(" \t"));
  if (word.size() != kSynchronet.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(word[i])) != kSynchronet[i]) return false;
  }
  return true;
}

std::optional<LineChoice> ParseLineChoice(std::string_view text) {
  std::size_t colon = text.find(':');
  std::string_view name = text.substr(0, colon);
  for (auto [known, mode] : kModeNames) {
    if (name != known) continue;
    LineChoice choice;
    choice.mode = mode;
    if (colon == std::string_view::npos) return choice;
    if (mode != LineMode::kSocket && mode != LineMode::kSerial) return std::nullopt;
    auto number = PlainNumber(text.substr(colon + 1));
    if (!number) return std::nullopt;
    if (mode == LineMode::kSocket && *number > kMaxDescriptor) return std::nullopt;
    if (mode == LineMode::kSerial && (*number < 1 || *number > kMaxComPort)) return std::nullopt;
    choice.number = number;
    return choice;
  }
  return std::nullopt;
}

bool IsPerCallTarget(std::string_view target) {
  for (std::string_view prefix : kPerCallPrefixes) {
    if (target.substr(0, prefix.size()) == prefix) return true;
  }
  return false;
}

int ProbedPort(const DropInfo& info, const LineChoice& choice) {
  if (choice.mode == LineMode::kSerial && choice.number) return static_cast<int>(*choice.number);
  return info.com_port > 0 ? info.com_port : kGatePort;
}

std::optional<std::int64_t> ProbedDescriptor(const DropInfo& info, const LineChoice& choice) {
  if (choice.mode == LineMode::kSocket && choice.number) return choice.number;
  return info.handle;
}

LinePlan PlanLine(const DropInfo& info, const LineChoice& choice, const LineFacts& facts,
                  TelnetMode telnet) {
  LinePlan plan;
  plan.level = info.level;
  switch (choice.mode) {
    case LineMode::kAuto:
      if (info.format == DropFormat::kDoor32) {
        PlanDoor32(info, facts, plan);
      } else {
        PlanPortFile(info, facts, plan);
      }
      break;
    case LineMode::kStdio:
      PlanStdio(info, facts, plan);
      break;
    case LineMode::kSocket:
      PlanSocket(info, choice, facts, plan);
      break;
    case LineMode::kSerial:
      PlanSerial(info, choice, facts, plan);
      break;
    case LineMode::kLocal:
      UseLocal(facts, "--line local", plan);
      break;
  }
  if (!plan.ok()) return plan;
  if (plan.com2_target) plan.speed = RemoteSpeed(info.speed);
  if (plan.socket_line) DecideTelnet(info, telnet, plan);
  plan.choice = CallText(plan, info) + "; " + plan.choice;
  return plan;
}

std::optional<std::string> CallBoardText(const DropInfo& info) {
  if (!info.board_name) return std::nullopt;
  std::string name = node::CleanBoardName(*info.board_name);
  if (name.empty()) return std::nullopt;
  return node::BoardFileText(name);
}

std::string DoorInfoText(const LinePlan& plan, const DropInfo& info) {
  std::string text;
  for (int line = 1; line <= kDoorInfoLines; ++line) {
    if (line == kNameLine) text += info.caller_name;
    if (line == node::kDoorInfoSpeedLine) text += std::to_string(plan.speed);
    if (line == node::kDoorInfoLevelLine) text += std::to_string(plan.level);
    text += kCrLf;
  }
  return text;
}

}  // namespace adapter
