// Finding the caller's line through a node directory's dosdevices entries.

#include "platform/line/line_target.h"

#include <sys/socket.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <system_error>

#include "platform/base/dos_names.h"
#include "platform/line/line_settings.h"

namespace platform {
namespace {

// The descriptor a symbolic link `entry` names by its target, or -1.
int LinkedDescriptor(const std::filesystem::path& entry) {
  std::error_code error;
  if (!std::filesystem::is_symlink(std::filesystem::symlink_status(entry, error))) return -1;
  auto target = std::filesystem::read_symlink(entry, error);
  return error ? -1 : InheritedDescriptor(target.native());
}

// True when the plain-socket mark is there as a regular file.
bool IsPlainSocketMark(const std::optional<std::filesystem::path>& mark) {
  std::error_code error;
  return mark && std::filesystem::is_regular_file(std::filesystem::symlink_status(*mark, error));
}

}  // namespace

bool IsSocket(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode);
}

bool IsStreamSocket(int fd) {
  int type = 0;
  socklen_t size = sizeof type;
  return IsSocket(fd) && getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 &&
         type == SOCK_STREAM;
}

bool HasPeer(int fd) {
  sockaddr_storage peer{};
  socklen_t size = sizeof peer;
  return getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0;
}

bool IsConnectedStreamSocket(int fd) { return fd >= 0 && IsStreamSocket(fd) && HasPeer(fd); }

std::string LineLinkName(int port) { return "com" + std::to_string(port); }

std::string HangupLinkName(int port) { return LineLinkName(port) + "-hangup"; }

std::string PlainSocketMarkName(int port) { return LineLinkName(port) + "-plain"; }

LineEntries FindLineEntries(const std::filesystem::path& node_dir, int port) {
  LineEntries found;
  auto devices = FindEntry(node_dir, kDosDevices);
  if (!devices) return found;
  std::string line = LineLinkName(port);
  std::string hang_up = HangupLinkName(port);
  std::string plain = PlainSocketMarkName(port);
  auto entries = FindEntries(*devices, {line, hang_up, plain});
  found.line = entries[0];
  found.hang_up = entries[1];
  found.plain = entries[2];
  return found;
}

LineTarget LineTargetOf(const LineEntries& entries, int port) {
  if (!entries.line) return {"/dev/ttyS" + std::to_string(port - 1), -1, false};
  // An inherited socket cannot be opened again by name, so it is taken as
  // the descriptor it already is; one without a peer carries no caller, and
  // its open by name then fails.
  int fd = LinkedDescriptor(*entries.line);
  if (fd >= 0 && IsSocket(fd) && HasPeer(fd)) {
    return {*entries.line, fd, IsPlainSocketMark(entries.plain)};
  }
  return {*entries.line, -1, false};
}

int HangupSocketOf(const LineEntries& entries) {
  if (!entries.hang_up) return -1;
  int fd = LinkedDescriptor(*entries.hang_up);
  return IsConnectedStreamSocket(fd) ? fd : -1;
}

LineTarget FindLineTarget(const std::filesystem::path& node_dir, int port) {
  return LineTargetOf(FindLineEntries(node_dir, port), port);
}

int FindHangupSocket(const std::filesystem::path& node_dir, int port) {
  return HangupSocketOf(FindLineEntries(node_dir, port));
}

}  // namespace platform
