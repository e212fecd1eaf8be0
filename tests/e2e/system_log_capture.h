#pragma once

// A datagram socket of the test's own standing in for the system log. The
// test process enters a mount namespace of its own, puts a fresh /dev there
// (every entry of the real one bound back in and /dev/ptmx leading to
// pts/ptmx, so ptys and /dev/null work as on the machine) and binds its
// socket over /dev/log; doors it starts inherit that view, so their syslog(3)
// lines come to the test. The machine's own /dev and log are never touched.
// Where that cannot be done the capture is not ready, says why, and the tests
// that need it skip.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "e2e/harness.h"
#include "e2e/private_mounts.h"

namespace e2e {

// One line as a log daemon receives it from syslog(3).
struct LogLine {
  int facility = -1;  // LOG_AUTH is 4
  int severity = -1;  // LOG_ERR 3, LOG_NOTICE 5, LOG_INFO 6
  std::string ident;
  int pid = 0;
  std::string text;
  std::string datagram;  // as received, for the test's record
};

// "<PRI>Mmm dd hh:mm:ss ident[pid]: text" as glibc sends it.
inline std::optional<LogLine> ParseLogLine(std::string_view datagram) {
  constexpr std::size_t kStampLength = 16;  // "Dec 23 22:26:55 "
  if (datagram.empty() || datagram.front() != '<') return std::nullopt;
  std::size_t close = datagram.find('>');
  if (close == std::string_view::npos) return std::nullopt;
  int priority = std::atoi(std::string(datagram.substr(1, close - 1)).c_str());
  std::string_view rest = datagram.substr(close + 1);
  if (rest.size() < kStampLength) return std::nullopt;
  rest.remove_prefix(kStampLength);
  std::size_t open = rest.find('[');
  std::size_t end = rest.find("]: ");
  if (open == std::string_view::npos || end == std::string_view::npos || end < open) {
    return std::nullopt;
  }
  LogLine line;
  line.facility = priority >> 3;
  line.severity = priority & 7;
  line.ident = std::string(rest.substr(0, open));
  line.pid = std::atoi(std::string(rest.substr(open + 1, end - open - 1)).c_str());
  line.text = std::string(rest.substr(end + 3));
  line.datagram = std::string(datagram);
  return line;
}

class SystemLogCapture {
 public:
  // The capture of this test process, set up at the first use.
  static SystemLogCapture& Shared() {
    static SystemLogCapture capture;
    return capture;
  }

  bool Ready() const { return ready_; }
  // Why the capture is not ready; empty when it is.
  const std::string& WhyNot() const { return why_not_; }

  // Every line received so far and not yet taken.
  std::vector<LogLine> Take(Millis wait = Millis(0)) {
    std::vector<LogLine> lines;
    if (!ready_) return lines;
    pollfd entry{socket_, POLLIN, 0};
    if (wait.count() > 0) poll(&entry, 1, static_cast<int>(wait.count()));
    char buffer[4096];
    for (;;) {
      ssize_t got = recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (got <= 0) break;
      if (auto line = ParseLogLine(std::string_view(buffer, static_cast<std::size_t>(got)))) {
        lines.push_back(*line);
      }
    }
    return lines;
  }

  // Every line of the door that ran in `node_dir` that came within `timeout`
  // of the first one; the door logs once, at its end.
  std::vector<LogLine> LinesOfNode(const std::filesystem::path& node_dir,
                                   Millis timeout = kDefaultTimeout) {
    std::string prefix = "node " + std::filesystem::canonical(node_dir).string() + ", ";
    std::vector<LogLine> found;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      for (LogLine& line : Take(Millis(50))) {
        if (line.text.starts_with(prefix)) found.push_back(line);
      }
      if (!found.empty() || std::chrono::steady_clock::now() >= deadline) return found;
    }
  }

  // The one line of that door with the node part cut off, or "(none)".
  std::string OnlyLineOfNode(const std::filesystem::path& node_dir, LogLine* whole = nullptr) {
    std::vector<LogLine> lines = LinesOfNode(node_dir);
    if (lines.size() != 1) return "(" + std::to_string(lines.size()) + " lines)";
    if (whole != nullptr) *whole = lines.front();
    std::string prefix = "node " + std::filesystem::canonical(node_dir).string() + ", ";
    return lines.front().text.substr(prefix.size());
  }

  // Fills the socket's queue, as a log daemon that stopped reading leaves
  // it; Take() empties it again.
  void Clog() {
    int writer = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (writer < 0) return;
    sockaddr_un address = Address();
    if (connect(writer, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      const std::string filler = "<38>Jan  1 00:00:00 filler[1]: filler";
      while (send(writer, filler.data(), filler.size(), 0) > 0) {
      }
    }
    close(writer);
  }

 private:
  SystemLogCapture() {
    why_not_ = SetUp();
    ready_ = why_not_.empty();
  }

  // The mounts vanish with the process's namespace; only the scratch
  // folder is left to remove, and only once nothing is mounted in it, so
  // the real /dev is never walked.
  ~SystemLogCapture() {
    if (socket_ >= 0) close(socket_);
    if (scratch_.empty()) return;
    // rmdir and unlink take nothing but an empty folder and the socket,
    // even if an unmount failed.
    umount2("/dev", MNT_DETACH);
    umount2(OldDev().c_str(), MNT_DETACH);
    rmdir(OldDev().c_str());
    unlink(SocketPath().c_str());
    rmdir(scratch_.c_str());
  }

  std::filesystem::path OldDev() const { return scratch_ / "dev"; }
  std::filesystem::path SocketPath() const { return scratch_ / "log.sock"; }

  sockaddr_un Address() const {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = SocketPath().string();
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
  }

  // Sets the capture up; empty when it is ready, else what failed and why.
  std::string SetUp() {
    if (geteuid() != 0) return "needs root to mount";
    char scratch[] = "/tmp/gate-log-XXXXXX";
    if (mkdtemp(scratch) == nullptr) return Failed(errno, "mkdtemp /tmp");
    scratch_ = scratch;
    socket_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = Address();
    if (socket_ < 0 || bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      return Failed(errno, "the log socket");
    }
    if (std::string why_not = EnterPrivateMountNamespace(); !why_not.empty()) return why_not;
    if (mkdir(OldDev().c_str(), 0755) != 0) return Failed(errno, "mkdir " + OldDev().string());
    if (mount("/dev", OldDev().c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
      return Failed(errno, "bind /dev");
    }
    if (mount("tmpfs", "/dev", "tmpfs", 0, "mode=755") != 0) return Failed(errno, "tmpfs on /dev");
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(OldDev(), error)) {
      std::string name = entry.path().filename().string();
      if (name == "log") continue;
      std::filesystem::path place = std::filesystem::path("/dev") / name;
      // The kernel finds a pty's devpts beside the ptmx node it was opened
      // by, which a bound node has not: the devpts's own node serves.
      if (name == "ptmx") {
        std::filesystem::create_symlink("pts/ptmx", place, error);
        continue;
      }
      if (entry.is_symlink(error)) {
        std::filesystem::create_symlink(std::filesystem::read_symlink(entry.path(), error), place,
                                        error);
        continue;
      }
      bool folder = entry.is_directory(error);
      if (folder ? mkdir(place.c_str(), 0755) != 0 : !Touch(place)) {
        return Failed(errno, "make " + place.string());
      }
      unsigned long flags = MS_BIND | (folder ? MS_REC : 0);
      if (mount(entry.path().c_str(), place.c_str(), nullptr, flags, nullptr) != 0) {
        return Failed(errno, "bind " + place.string());
      }
    }
    if (!Touch("/dev/log") ||
        mount(SocketPath().c_str(), "/dev/log", nullptr, MS_BIND, nullptr) != 0) {
      return Failed(errno, "bind the socket over /dev/log");
    }
    return "";
  }

  // What failed, with the system's reason `error`.
  static std::string Failed(int error, const std::string& what) {
    return what + ": " + std::strerror(error);
  }

  static bool Touch(const std::filesystem::path& path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    close(fd);
    return true;
  }

  bool ready_ = false;
  std::string why_not_;
  int socket_ = -1;
  std::filesystem::path scratch_;
};

}  // namespace e2e
