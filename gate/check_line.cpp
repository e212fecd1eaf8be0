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
#include <optional>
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

// Where COM2 leads: the device to open, how the report names it, the
// descriptor a host hands over instead, when the link names one, and the
// link itself (where it would be).
struct LinePlace {
  fs::path device;
  std::string shown;
  int handed_over = kNoDescriptor;
  fs::path link;
};

// Looks the line up as the gate does, and names it as the node holds it.
LinePlace FindLinePlace(const fs::path& node) {
  platform::LineTarget target = platform::FindLineTarget(node, kCallerPort);
  LinePlace place{target.path, {}, kNoDescriptor, target.path};
  std::error_code error;
  if (fs::is_symlink(fs::symlink_status(target.path, error))) {
    fs::path link = fs::read_symlink(target.path, error);
    place.shown = target.path.lexically_relative(node).string() + " -> " + link.string();
    place.handed_over = platform::InheritedDescriptor(link.native());
  } else if (target.path.parent_path().filename() == platform::kDosDevices) {
    place.shown = target.path.lexically_relative(node).string();
  } else {
    place.shown = target.path.string() + " (no dosdevices/com2)";
    place.link = platform::EntryOrNew(platform::EntryOrNew(node, platform::kDosDevices),
                                      platform::LineLinkName(kCallerPort));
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

// Whether the device is a pseudo-terminal: for the report's words and its
// remedies, as the gate treats every terminal alike.
bool IsPseudoTerminal(const fs::path& device) {
  std::error_code error;
  fs::path real = fs::weakly_canonical(device, error);
  return !error && real.string().starts_with(kPtyFolder);
}

// Why the line cannot serve, and what to do about it.
struct LineProblem {
  std::string what;
  std::string remedy;
};

// What dosdevices/com2 must lead to, and who links it there.
std::string WhatTheLinkMustLeadTo(const fs::path& link) {
  return "the link must lead to the caller's line: the call's pseudo-terminal or socket, which"
         " gate-adapter links for each call (so remove this one: rm " + link.string() +
         "), or a modem's serial device, which the sysop links (ln -sfn /dev/ttyUSB0 " +
         link.string() + ")";
}

// What to do about a device this user cannot open: a pseudo-terminal is a
// call's own and gate-adapter links the next call's; a serial device is
// opened by its group's members.
std::string OpenRemedy(const fs::path& device, const fs::path& link, int error) {
  if (IsPseudoTerminal(device)) {
    return "it is an earlier call's pseudo-terminal, and gate-adapter links each call's own:"
           " rm " + link.string();
  }
  struct stat info {};
  if (error == EACCES && stat(device.c_str(), &info) == 0) {
    std::string user = UserName(geteuid());
    return "let the user the doors run as open it: usermod -aG " + GroupName(info.st_gid) +
           " " + user + " (then log that user in anew)";
  }
  return WhatTheLinkMustLeadTo(link);
}

// Opens the device as the gate does and asks it for its terminal settings;
// nothing when it is a terminal this user can open, else why not and what to
// do. Nothing is set: the descriptor is only closed again.
std::optional<LineProblem> AskTerminal(const fs::path& device, const fs::path& link) {
  int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    int error = errno;
    return LineProblem{std::string(": this user cannot open it (") + std::strerror(error) + ")",
                       OpenRemedy(device, link, error)};
  }
  termios settings{};
  bool terminal = tcgetattr(fd, &settings) == 0;
  close(fd);
  if (terminal) return std::nullopt;
  return LineProblem{" is not a terminal device", WhatTheLinkMustLeadTo(link)};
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
  std::optional<LineProblem> problem =
      S_ISCHR(info.st_mode)
          ? AskTerminal(place.device, place.link)
          : LineProblem{" is not a terminal device", WhatTheLinkMustLeadTo(place.link)};
  if (problem) {
    AddError(report, Harm::kNotChallenged, com2 + problem->what + ends + "; " + problem->remedy);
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
