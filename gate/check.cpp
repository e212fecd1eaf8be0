// `gate --check`: runs the probes of a node and of the system in the order
// the report shows them.

#include "gate/check.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <system_error>

#include "gate/check_parts.h"
#include "platform/base/dos_names.h"
#include "platform/base/wall_clock.h"
#include "platform/files/files.h"

namespace gate {
namespace {

namespace fs = std::filesystem;
using check::Add;
using check::AddError;

// Without a log socket syslog(3) drops the gate's record of every call, and
// says nothing.
void CheckLogSocket(const CheckSystem& system, CheckReport& report) {
  std::string socket = system.log_socket.string();
  std::string lost = ": the gate's record of each call goes nowhere (journald or rsyslog"
                     " provides the socket)";
  struct stat info {};
  if (stat(socket.c_str(), &info) != 0) {
    Add(report, Severity::kWarning,
        "no system log socket (" + socket + ": " + std::strerror(errno) + ")" + lost);
  } else if (!S_ISSOCK(info.st_mode)) {
    Add(report, Severity::kWarning, "the system log's " + socket + " is not a socket" + lost);
  } else {
    Add(report, Severity::kOk, "the system log takes the gate's record of each call (" + socket +
                                   "; journalctl -t gate)");
  }
}

// Below the gate's need a call with an operator's terminal ends quietly.
void CheckOpenFileLimit(const CheckSystem& system, CheckReport& report) {
  std::string needs = "the gate needs " + std::to_string(kDescriptorsNeeded) + " descriptors";
  if (system.open_file_limit < kDescriptorsNeeded) {
    AddError(report, Harm::kNotChallenged,
             "the open-file limit is " + std::to_string(system.open_file_limit) + " and " +
                 needs + ": it would end quietly (raise it: ulimit -n, or LimitNOFILE= of a"
                 " service)");
    return;
  }
  Add(report, Severity::kOk,
      "open-file limit " + std::to_string(system.open_file_limit) + " (" + needs + ")");
}

// Root may do anything, so what the doors' user may do is not judged; the
// node's owner is named as that user when it is not root.
void WarnOfRoot(const fs::path& node, CheckReport& report) {
  struct stat info {};
  std::string user = "USER";
  if (stat(node.c_str(), &info) == 0 && info.st_uid != 0) user = check::UserName(info.st_uid);
  Add(report, Severity::kWarning,
      "checked as root, who may do anything: whether the user the doors run as can make files"
      " in the node directory and dosdevices (gate-adapter puts OTDOORS.DAT and the line link"
      " there for each call), read SECURE.DAT, open the line, append to 1.BBS and keep the"
      " tally of failed challenges (open TALLY.LCK read-write, read TALLY.DAT and replace it by"
      " TALLY.NEW) is not judged; run the check as that user: sudo -u " + user +
      " gate --check " + node.string());
}

// The probes that read the node's files and its line; a probe that fails
// in a way of its own is reported, and the rest still run.
void CheckNodeFiles(const fs::path& node, CheckReport& report) {
  platform::Files files(node);
  try {
    check::CheckConfigFile(files, report);
    check::CheckFolders(files, report);
    check::CheckDoorFile(files, node, report);
    check::CheckBoardName(files, report);
    check::CheckPause(files, report);
    check::CheckLine(node, report);
    check::CheckDrive(files, node, report);
    check::CheckLockout(files, report, platform::SystemWallClock().SecondsSinceEpoch());
  } catch (const std::exception& failure) {
    Add(report, Severity::kError,
        std::string("the check itself failed: ") + failure.what() +
            "; the probes after it did not run: put right what it names and check again");
  }
}

}  // namespace

std::optional<fs::path> DriveCEntry(const fs::path& node_dir) {
  auto devices = platform::FindEntry(node_dir, platform::kDosDevices);
  return devices ? platform::FindEntry(*devices, kDriveC) : std::nullopt;
}

CheckSystem ThisSystem() {
  CheckSystem system;
  rlimit limit{};
  system.open_file_limit = getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 0;
  system.root = geteuid() == 0;
  return system;
}

CheckReport CheckNode(const fs::path& node_dir, const CheckSystem& system) {
  CheckReport report;
  std::error_code error;
  report.node_dir = fs::absolute(node_dir, error);
  if (error) report.node_dir = node_dir;
  const fs::path& node = report.node_dir;
  if (!fs::is_directory(node, error)) {
    AddError(report, Harm::kNotChallenged,
             "the node directory " + node.string() + " does not exist; make it: gate --init " +
                 node.string());
    return report;
  }
  if (system.root) WarnOfRoot(node, report);
  CheckNodeFiles(node, report);
  if (!system.root) check::CheckNodeWritable(node, report);
  CheckLogSocket(system, report);
  CheckOpenFileLimit(system, report);
  return report;
}

}  // namespace gate
