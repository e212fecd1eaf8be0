// The probe of COM2 for `gate --check`: where dosdevices/com2 leads, and
// whether the gate could take it as the caller's line. The device is asked
// what the gate asks (opened as the gate opens it, then tcgetattr) and
// closed again without a change.

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "gate/check_parts.h"
#include "gate/door_info.h"
#include "platform/base/dos_names.h"
#include "platform/line/line_settings.h"
#include "platform/line/line_target.h"

namespace gate::check {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPtyFolder = "/dev/pts/";
constexpr int kNoDescriptor = -1;
constexpr int kStandardInput = 0;

// Where COM2 leads: the device to open, how the report names it, and the
// descriptor a host hands over instead, when the link names one.
struct LinePlace {
  fs::path device;
  std::string shown;
  int handed_over = kNoDescriptor;
};

// Looks the line up as the gate does, and names it as the node holds it.
LinePlace FindLinePlace(const fs::path& node) {
  platform::LineTarget target = platform::FindLineTarget(node, kCallerPort);
  LinePlace place{target.path, {}, kNoDescriptor};
  std::error_code error;
  if (fs::is_symlink(fs::symlink_status(target.path, error))) {
    fs::path link = fs::read_symlink(target.path, error);
    place.shown = target.path.lexically_relative(node).string() + " -> " + link.string();
    place.handed_over = platform::InheritedDescriptor(link.native());
  } else if (target.path.parent_path().filename() == platform::kDosDevices) {
    place.shown = target.path.lexically_relative(node).string();
  } else {
    place.shown = target.path.string() + " (no dosdevices/com2)";
  }
  return place;
}

// A descriptor the host hands over exists only during a call.
void NoteHandedOver(const LinePlace& place, CheckReport& report) {
  if (place.handed_over == kStandardInput) {
    Add(report, Severity::kNote,
        "COM2: " + place.shown + ": the door's own standard input (a host that runs doors on a pty)");
    return;
  }
  Add(report, Severity::kNote,
      "COM2: " + place.shown + ": descriptor " + std::to_string(place.handed_over) +
          " that the host hands over for each call; it can only be checked during a call");
}

// Opens the device as the gate does and asks it for its terminal settings;
// empty when it is a terminal this user can open, else why not. Nothing is
// set: the descriptor is only closed again.
std::string AskTerminal(const fs::path& device) {
  int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return std::string(": this user cannot open it (") + std::strerror(errno) + ")";
  }
  termios settings{};
  bool terminal = tcgetattr(fd, &settings) == 0;
  close(fd);
  return terminal ? std::string() : std::string(" is not a terminal device");
}

// Only for the report's words: the gate treats every terminal alike here.
bool IsPseudoTerminal(const fs::path& device) {
  std::error_code error;
  fs::path real = fs::weakly_canonical(device, error);
  return !error && real.string().starts_with(kPtyFolder);
}

// A line still missing may be linked for each call; one that is there must
// be a terminal this user can open.
void ProbeDevice(const LinePlace& place, CheckReport& report) {
  std::string com2 = "COM2: " + place.shown;
  std::string ends = ": a remote call would end quietly";
  struct stat info {};
  if (stat(place.device.c_str(), &info) != 0) {
    Add(report, Severity::kWarning,
        com2 + ": " + std::strerror(errno) +
            " now (gate-adapter links the line for each call; a remote call would end quietly"
            " if it is still missing)");
    return;
  }
  std::string problem = S_ISCHR(info.st_mode) ? AskTerminal(place.device)
                                               : std::string(" is not a terminal device");
  if (!problem.empty()) {
    Add(report, Severity::kError, com2 + problem + ends);
    return;
  }
  Add(report, Severity::kOk,
      com2 + (IsPseudoTerminal(place.device) ? ", a pseudo-terminal" : ", a terminal device") +
          " this user can open");
}

}  // namespace

void CheckLine(const fs::path& node, CheckReport& report) {
  LinePlace place = FindLinePlace(node);
  if (place.handed_over >= 0) {
    NoteHandedOver(place, report);
    return;
  }
  ProbeDevice(place, report);
}

}  // namespace gate::check
