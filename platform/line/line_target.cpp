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

// dosdevices/`name` of `node_dir`, names matched without regard to case.
std::optional<std::filesystem::path> FindDevice(const std::filesystem::path& node_dir,
                                                const std::string& name) {
  auto devices = FindEntry(node_dir, kDosDevices);
  if (!devices) return std::nullopt;
  return FindEntry(*devices, name);
}

// The descriptor a symbolic link `entry` names by its target, or -1.
int LinkedDescriptor(const std::filesystem::path& entry) {
  std::error_code error;
  if (!std::filesystem::is_symlink(std::filesystem::symlink_status(entry, error))) return -1;
  auto target = std::filesystem::read_symlink(entry, error);
  return error ? -1 : InheritedDescriptor(target.native());
}

// True when dosdevices holds the mark for COM<port> as a regular file.
bool HasPlainSocketMark(const std::filesystem::path& node_dir, int port) {
  auto mark = FindDevice(node_dir, PlainSocketMarkName(port));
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

LineTarget FindLineTarget(const std::filesystem::path& node_dir, int port) {
  auto entry = FindDevice(node_dir, LineLinkName(port));
  if (!entry) return {"/dev/ttyS" + std::to_string(port - 1), -1, false};
  // An inherited socket cannot be opened again by name, so it is taken as
  // the descriptor it already is; one without a peer carries no caller, and
  // its open by name then fails.
  int fd = LinkedDescriptor(*entry);
  if (fd >= 0 && IsSocket(fd) && HasPeer(fd)) {
    return {*entry, fd, HasPlainSocketMark(node_dir, port)};
  }
  return {*entry, -1, false};
}

int FindHangupSocket(const std::filesystem::path& node_dir, int port) {
  auto entry = FindDevice(node_dir, HangupLinkName(port));
  if (!entry) return -1;
  int fd = LinkedDescriptor(*entry);
  return IsConnectedStreamSocket(fd) ? fd : -1;
}

}  // namespace platform
