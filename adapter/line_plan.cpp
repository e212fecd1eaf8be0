#include "adapter/line_plan.h"

#include <array>
#include <limits>

namespace adapter {
namespace {

constexpr std::string_view kCrLf = "\r\n";
// The file ends with the last line the gate reads.
constexpr int kDoorInfoLines = gate::kDoorInfoLevelLine;
constexpr int kNameLine = 1;

constexpr std::array<std::string_view, 3> kPerCallPrefixes = {
    "/proc/self/fd/", "/dev/fd/", "/dev/pts/"};

// The link that gives the gate descriptor `fd` of its own process.
std::string DescriptorLink(std::int64_t fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The speed written for a remote call: the drop file's when it is a usable one.
std::int32_t RemoteSpeed(const std::optional<std::int64_t>& speed) {
  if (speed && *speed > 0 && *speed <= std::numeric_limits<std::int32_t>::max()) {
    return static_cast<std::int32_t>(*speed);
  }
  return kDefaultRemoteSpeed;
}

// A serial port's configured link when the node has one, else the Linux name of
// that port (COM1 is /dev/ttyS0).
std::string SerialTarget(const DropInfo& info, const LineFacts& facts) {
  if (facts.port_link && !facts.port_link->empty() && !IsPerCallTarget(*facts.port_link)) {
    return *facts.port_link;
  }
  return "/dev/ttyS" + std::to_string(ConfiguredPort(info) - 1);
}

// A local call: no line, and no link of an earlier call left for the gate.
void PlanLocal(const LineFacts& facts, LinePlan& plan) {
  plan.speed = 0;
  plan.remove_com2 = facts.com2_link && IsPerCallTarget(*facts.com2_link);
}

}  // namespace

bool IsPerCallTarget(std::string_view target) {
  for (std::string_view prefix : kPerCallPrefixes) {
    if (target.substr(0, prefix.size()) == prefix) return true;
  }
  return false;
}

int ConfiguredPort(const DropInfo& info) {
  return info.com_port > 0 ? info.com_port : kGatePort;
}

LinePlan PlanLine(const DropInfo& info, const LineFacts& facts) {
  LinePlan plan;
  plan.level = info.level;
  switch (info.comm_type) {
    case CommType::kSocket:
      if (!info.handle || *info.handle < 0 || !facts.handle_is_socket) {
        plan.error = "DOOR32.SYS: descriptor " +
                     (info.handle ? std::to_string(*info.handle) : std::string("?")) +
                     " is not an open socket";
        return plan;
      }
      plan.com2_target = DescriptorLink(*info.handle);
      break;
    case CommType::kSerial:
      plan.com2_target = info.handle && *info.handle >= 0 && facts.handle_is_tty
                             ? DescriptorLink(*info.handle)
                             : SerialTarget(info, facts);
      break;
    case CommType::kLocal:
      if (info.handle == -1 && facts.stdin_pty) {
        plan.com2_target = *facts.stdin_pty;
        break;
      }
      PlanLocal(facts, plan);
      return plan;
  }
  plan.speed = RemoteSpeed(info.speed);
  return plan;
}

std::string DoorInfoText(const LinePlan& plan, std::string_view caller_name) {
  std::string text;
  for (int line = 1; line <= kDoorInfoLines; ++line) {
    if (line == kNameLine) text += caller_name;
    if (line == gate::kDoorInfoSpeedLine) text += std::to_string(plan.speed);
    if (line == gate::kDoorInfoLevelLine) text += std::to_string(plan.level);
    text += kCrLf;
  }
  return text;
}

}  // namespace adapter
