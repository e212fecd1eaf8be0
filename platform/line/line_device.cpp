// What every kind of line shares, and opening a terminal device by path.

#include "platform/line/line_device.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <system_error>

#include "platform/base/crash_path.h"
#include "platform/base/failure.h"

namespace platform {
namespace {

// Where a line that failed to open was looked for, as a sysop reads it: the
// dosdevices entry of the node directory and the device it leads to, or the
// default device; then what is wrong with it.
std::string LineOpenFailure(const std::filesystem::path& node_dir,
                            const std::filesystem::path& path, const char* problem) {
  std::error_code link_error;
  std::filesystem::path entry = path.lexically_relative(node_dir);
  std::string place = entry.empty() || *entry.begin() == ".." ? path.string() : entry.string();
  auto target = std::filesystem::read_symlink(path, link_error);
  if (!link_error) place += ": " + target.string();
  return place + ": " + problem;
}

}  // namespace

void LineDevice::TakeIn(const unsigned char* bytes, std::size_t count, std::string& data) {
  data.append(reinterpret_cast<const char*>(bytes), count);
}

void LineDevice::Queue(std::string_view text, ByteQueue& out) { out.Append(text); }

bool LineDevice::DrainOutput(Clock::time_point deadline, const GoneCheck& gone) {
  (void)deadline;
  (void)gone;
  return true;
}

bool LineDevice::HangUp() {
  hung_up_ = true;
  return EndCall();
}

bool LineDevice::UndoHangUp() {
  if (!ResumeCall()) return false;
  hung_up_ = false;
  return true;
}

FoundTerminal OpenTerminal(const std::filesystem::path& path,
                           const std::filesystem::path& node_dir) {
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) Fail(LineOpenFailure(node_dir, path, std::strerror(errno)));
  termios found{};
  if (tcgetattr(fd, &found) != 0) {
    close(fd);
    Fail(LineOpenFailure(node_dir, path, "not a terminal"));
  }
  RememberTerminal(fd, found);
  return {fd, found};
}

TerminalDevice::TerminalDevice(const FoundTerminal& terminal)
    : LineDevice(terminal.fd), saved_(terminal.found),
      running_(terminal.found) {}

// The descriptor is the line's own open of the device, so it may be
// non-blocking itself.
ssize_t TerminalDevice::Read(unsigned char* buffer, std::size_t size) {
  return read(fd_, buffer, size);
}

ssize_t TerminalDevice::Write(std::string_view bytes) {
  return write(fd_, bytes.data(), bytes.size());
}

void TerminalDevice::Configure(const LineFormat& format) {
  running_ = LineTermios(saved_, format);
  if (tcsetattr(fd_, TCSANOW, &running_) != 0) {
    int error = errno;
    RestoreAndClose(saved_);
    Fail(std::string("cannot set up the line: ") + std::strerror(error));
  }
}

void TerminalDevice::RestoreAndClose(const termios& settings) {
  tcsetattr(fd_, TCSANOW, &settings);
  ForgetCrashHangUp(fd_);
  ForgetTerminal(fd_);
  close(fd_);
}

int MillisecondsUntil(LineDevice::Clock::time_point deadline, int most) {
  return PollMilliseconds(deadline - LineDevice::Clock::now(), most);
}

int PollMilliseconds(std::chrono::nanoseconds left, int most) {
  auto whole = std::chrono::ceil<std::chrono::milliseconds>(left);
  return static_cast<int>(std::clamp<long long>(whole.count(), 0, most));
}

bool PolledHangUp(int fd, short extra) {
  pollfd entry{fd, static_cast<short>(POLLIN | extra), 0};
  int ready;
  do {
    ready = poll(&entry, 1, 0);
  } while (ready < 0 && errno == EINTR);
  return ready > 0 && (entry.revents & (kLineGoneEvents | extra)) != 0;
}

}  // namespace platform
