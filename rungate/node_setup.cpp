// The node directory's entries that the door command makes, removes and
// reads for a call.

#include "rungate/node_setup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>

#include "adapter/drop_source.h"
#include "platform/base/dos_names.h"
#include "platform/files/file_io.h"
#include "platform/line/line_target.h"

namespace fs = std::filesystem;

namespace rungate {
namespace {

constexpr const char* kHangupFile = "HANGUP.NOW";
constexpr const char* kSecureFile = "SECURE.DAT";
constexpr const char* kDriveC = "c:";
constexpr mode_t kNewFileMode = 0644;
constexpr mode_t kNewDirMode = 0755;  // no one but the owner may change a node
constexpr int kGatePort = 2;

// Makes `fd` standard error and lets go of the original.
void BecomeStandardError(int fd) {
  if (fd == STDERR_FILENO) {
    fcntl(fd, F_SETFD, 0);
    return;
  }
  dup2(fd, STDERR_FILENO);
  close(fd);
}

bool IsHangupName(const std::string& name) {
  std::string upper;
  for (char c : name) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper == kHangupFile;
}

// The socket the drop file of this call names, when it is a live one.
std::optional<int> DropFileSocket(const adapter::Options& options) {
  try {
    adapter::DropSource drop = adapter::LoadDropFile(".", options, adapter::WallClockNow());
    if (drop.info.format != adapter::DropFormat::kDoor32 || !drop.info.handle) return {};
    if (*drop.info.handle < 0 || *drop.info.handle > INT32_MAX) return {};
    return static_cast<int>(*drop.info.handle);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

void SilenceStandardError() {
  int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (fd >= 0) BecomeStandardError(fd);
}

bool OpenCallLog() {
  int fd = open(kLogName, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC,
                kNewFileMode);
  if (fd < 0) return false;
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || ftruncate(fd, 0) != 0) {
    close(fd);
    return false;
  }
  BecomeStandardError(fd);
  return true;
}

void Note(const std::string& text) {
  platform::WriteAll(STDERR_FILENO, "run-gate: " + text + "\n");
}

std::vector<std::string> RemoveHangupFiles() {
  std::vector<std::string> removed;
  std::error_code error;
  std::vector<fs::path> found;
  // Stepped with an error code: a directory that fails to read part-way
  // ends the search, it does not throw.
  for (fs::directory_iterator it(".", error), end; !error && it != end; it.increment(error)) {
    if (IsHangupName(it->path().filename().string())) found.push_back(it->path());
  }
  for (const fs::path& path : found) {
    if (unlink(path.c_str()) == 0) removed.push_back(path.filename().string());
  }
  return removed;
}

bool LeaveHangupFile() {
  int fd = open(kHangupFile, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC,
                kNewFileMode);
  if (fd < 0) return false;
  close(fd);
  return true;
}

std::string PointDriveC(const std::string& dir) {
  fs::path devices = platform::EntryOrNew(".", platform::kDosDevices);
  if (mkdir(devices.c_str(), kNewDirMode) != 0 && errno != EEXIST) {
    const char* error = std::strerror(errno);
    return "cannot make " + devices.string() + ": " + error;
  }
  fs::path link = platform::EntryOrNew(devices, kDriveC);
  std::error_code error;
  fs::file_status status = fs::symlink_status(link, error);
  if (fs::exists(status) && !fs::is_symlink(status)) {
    return link.string() + " is not a link: left as it is";
  }
  // The link sits one folder below the node directory.
  std::string target = fs::path(dir).is_absolute() ? dir : "../" + dir;
  try {
    platform::PlaceLink(link, target);
  } catch (const std::exception& failure) {
    return failure.what();
  }
  return {};
}

std::string LinkSharedSecure(const std::string& file) {
  if (platform::FindEntry(".", kSecureFile)) return {};
  try {
    platform::PlaceLink(kSecureFile, file, false);
  } catch (const std::exception& failure) {
    // Another call on the node may have made it a moment ago.
    if (platform::FindEntry(".", kSecureFile)) return {};
    return failure.what();
  }
  return {};
}

std::vector<int> CallersSockets(const adapter::Options& options, bool adapter_succeeded) {
  std::vector<int> sockets;
  auto add = [&](int fd) {
    if (platform::IsConnectedStreamSocket(fd)) sockets.push_back(fd);
  };
  if (adapter_succeeded) {
    add(platform::FindLineTarget(".", kGatePort).inherited_fd);
    add(platform::FindHangupSocket(".", kGatePort));
  } else if (auto fd = DropFileSocket(options)) {
    add(*fd);
  }
  return sockets;
}

}  // namespace rungate
