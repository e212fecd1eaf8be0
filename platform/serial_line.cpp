#include "platform/serial_line.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <optional>
#include <system_error>

#include "platform/dos_names.h"
#include "platform/failure.h"
#include "platform/terminal_restore.h"

namespace platform {
namespace {

// Enter as a telnet client sends it: CR followed by LF or NUL.
constexpr unsigned char kTelnetCr = 13;
constexpr unsigned char kTelnetLf = 10;
constexpr unsigned char kTelnetNul = 0;

constexpr int kPorts = 4;
// Queued output is written as soon as this much has gathered; smaller runs
// wait for FlushSome, so a screen goes out in a few writes.
constexpr std::size_t kWriteBatch = 4096;
// A queue longer than this waits for the line (flow control).
constexpr std::size_t kQueueLimit = 64 * 1024;
// Received bytes kept while output waits for an XON; more is an overrun.
constexpr std::size_t kReceiveLimit = 64 * 1024;
constexpr std::size_t kReadChunk = 512;
// Each wait inside the line polls in slices this short, checking carrier.
constexpr int kPollSliceMs = 50;
// No event tells that a serial transmitter ran empty, so that is looked at
// this often while closing.
constexpr int kDrainCheckMs = 20;
// Writing out before a hang-up or at close gives up after this long.
constexpr std::chrono::milliseconds kDrainLimit{2000};

// Poll results that mean the far end is gone for good.
constexpr short kHangUpEvents = POLLHUP | POLLERR | POLLNVAL;

// True when a failed read or write only means "not now".
bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// The terminal's own device name, or the path it was opened by.
std::string TerminalName(int fd, const std::filesystem::path& path) {
  char name[256];
  if (ttyname_r(fd, name, sizeof name) == 0) return name;
  return path.string();
}

// True when `fd` is an open socket.
bool IsSocket(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode);
}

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

// Milliseconds left until `deadline`, at most one poll slice.
int SliceUntil(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, kPollSliceMs));
}

}  // namespace

LineTarget FindLineTarget(const std::filesystem::path& node_dir, int port) {
  std::optional<std::filesystem::path> entry;
  if (auto devices = FindEntry(node_dir, "dosdevices")) {
    entry = FindEntry(*devices, "com" + std::to_string(port));
  }
  if (!entry) return {"/dev/ttyS" + std::to_string(port - 1), -1};
  std::error_code error;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(*entry, error))) {
    auto target = std::filesystem::read_symlink(*entry, error);
    // An inherited socket cannot be opened again by name, so it is taken as
    // the descriptor it already is.
    int fd = error ? -1 : InheritedDescriptor(target.native());
    if (fd >= 0 && IsSocket(fd)) return {*entry, fd};
  }
  return {*entry, -1};
}

bool SameDevice(int fd_a, int fd_b) {
  struct stat a {}, b {};
  if (fstat(fd_a, &a) != 0 || fstat(fd_b, &b) != 0) return false;
  if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) return a.st_rdev == b.st_rdev;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

SerialLine::SerialLine(std::filesystem::path node_dir) : node_dir_(std::move(node_dir)) {}

SerialLine::~SerialLine() { ClosePort(); }

// ---------------------------------------------------------------------------
// Opening

void SerialLine::OpenPort(std::int16_t port, std::int16_t& line_status,
                          std::int16_t data_bits, std::int16_t parity, std::int32_t baud,
                          std::int16_t handshake, std::int16_t direct) {
  // The interrupt line and direct drive belong to a PC UART; Linux owns both.
  (void)line_status;
  (void)direct;
  if (IsOpen()) ClosePort();
  if (port == 0) return;
  if (port < 1 || port > kPorts) Fail("COM" + std::to_string(port) + " is not a port");
  // A write to a line whose far end has gone must come back as EPIPE
  // instead of ending the door.
  std::signal(SIGPIPE, SIG_IGN);
  LineFormat format{data_bits, parity, baud, handshake};
  LineTarget target = FindLineTarget(node_dir_, port);
  if (target.inherited_fd >= 0) {
    OpenInheritedSocket(target.inherited_fd, format);
  } else {
    OpenDevice(target.path, format);
  }
}

// Opens a terminal device by name and tells a serial device from a
// pseudo-terminal by whether it has modem lines.
void SerialLine::OpenDevice(const std::filesystem::path& path, const LineFormat& format) {
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) Fail(LineOpenFailure(node_dir_, path, std::strerror(errno)));
  termios found{};
  if (tcgetattr(fd, &found) != 0) {
    close(fd);
    Fail(LineOpenFailure(node_dir_, path, "not a terminal"));
  }
  RememberTerminal(fd, found);
  int lines = 0;
  bool has_modem_lines = ioctl(fd, TIOCMGET, &lines) == 0;
  fd_ = fd;
  saved_ = found;
  saved_modem_lines_ = lines;
  kind_ = has_modem_lines ? LineKind::kSerialDevice : LineKind::kPseudoTerminal;
  where_ = TerminalName(fd, path);
  ConfigureTerminal(fd, format);
}

// Puts the terminal into the line's settings and raises DTR and RTS.
void SerialLine::ConfigureTerminal(int fd, const LineFormat& format) {
  running_ = LineTermios(saved_, format);
  if (tcsetattr(fd, TCSANOW, &running_) != 0) {
    int error = errno;
    tcsetattr(fd, TCSANOW, &saved_);
    ForgetTerminal(fd);
    close(fd);
    Forget();
    Fail(std::string("cannot set up the line: ") + std::strerror(error));
  }
  xon_xoff_ = UsesXonXoff(format.handshake);
  if (kind_ == LineKind::kSerialDevice) {
    int raise = TIOCM_DTR | TIOCM_RTS;
    ioctl(fd, TIOCMBIS, &raise);
  }
}

// Takes over a connected socket the host left open for the door, remembering
// its flags so the host gets it back as it gave it.
void SerialLine::OpenInheritedSocket(int fd, const LineFormat& format) {
  int status_flags = fcntl(fd, F_GETFL);
  int descriptor_flags = fcntl(fd, F_GETFD);
  if (status_flags < 0 || descriptor_flags < 0) {
    Fail("cannot use descriptor " + std::to_string(fd) + " as the line: " + std::strerror(errno));
  }
  fcntl(fd, F_SETFL, status_flags | O_NONBLOCK);
  fcntl(fd, F_SETFD, descriptor_flags | FD_CLOEXEC);
  fd_ = fd;
  kind_ = LineKind::kSocket;
  saved_status_flags_ = status_flags;
  saved_descriptor_flags_ = descriptor_flags;
  where_ = "on descriptor " + std::to_string(fd);
  xon_xoff_ = UsesXonXoff(format.handshake);
}

// Back to the state of no line.
void SerialLine::Forget() {
  kind_ = LineKind::kNone;
  fd_ = -1;
  where_.clear();
  xon_xoff_ = output_paused_ = dtr_dropped_ = shut_down_ = hung_up_ = marked_lost_ = after_cr_ = false;
  out_.Clear();
  in_.Clear();
}

// ---------------------------------------------------------------------------
// Receiving

std::int16_t SerialLine::ByteWaiting() {
  if (!IsOpen()) return 0;
  if (in_.Empty()) FillReceive();
  return in_.Empty() ? 0 : 1;
}

std::uint8_t SerialLine::ReadByte() {
  if (!IsOpen()) return 0;
  if (in_.Empty()) FillReceive();
  return in_.Empty() ? 0 : in_.Pop();
}

// One non-blocking read into the receive buffer; the end of the stream or an
// error is the far end hanging up.
void SerialLine::FillReceive() {
  if (!IsOpen() || hung_up_) return;
  unsigned char chunk[kReadChunk];
  for (;;) {
    ssize_t n = kind_ == LineKind::kSocket ? recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT)
                                           : read(fd_, chunk, sizeof chunk);
    if (n > 0) {
      TakeReceived(chunk, static_cast<std::size_t>(n), in_.Size() < kReceiveLimit);
      return;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && WouldBlock(errno)) return;
    hung_up_ = true;
    return;
  }
}

// Keeps received bytes; on a socket XON and XOFF are taken out here and
// resume or pause the output, as a terminal's kernel driver does itself.
// A telnet client sends Enter as CR LF or CR NUL; on a socket the byte after
// a CR is dropped when it is one of those, so Enter reaches the door as the
// one key a modem caller's terminal sends, and no stray LF answers the next
// question.
void SerialLine::TakeReceived(const unsigned char* bytes, std::size_t count, bool keep_data) {
  bool socket = kind_ == LineKind::kSocket;
  bool filter = socket && xon_xoff_;
  for (std::size_t i = 0; i < count; ++i) {
    unsigned char c = bytes[i];
    bool after_cr = after_cr_;
    after_cr_ = false;
    if (filter && (c == kXon || c == kXoff)) {
      output_paused_ = c == kXoff;
    } else if (socket && after_cr && (c == kTelnetLf || c == kTelnetNul)) {
      continue;
    } else if (keep_data) {
      in_.Push(c);
      after_cr_ = socket && c == kTelnetCr;
    }
  }
}

// ---------------------------------------------------------------------------
// Carrier

std::int16_t SerialLine::CarrierLost() {
  if (!IsOpen()) return 0;
  if (marked_lost_ || hung_up_) return 1;
  if (kind_ == LineKind::kSerialDevice) {
    int lines = 0;
    if (ioctl(fd_, TIOCMGET, &lines) != 0) {
      // The device went away (a USB adapter unplugged) or was hung up.
      hung_up_ = true;
      return 1;
    }
    return (lines & TIOCM_CD) ? 0 : 1;
  }
  return PollHangUp() ? 1 : 0;
}

// Asks poll, without waiting, whether a pseudo-terminal's or a socket's far
// end has closed.
bool SerialLine::PollHangUp() {
  bool socket = kind_ == LineKind::kSocket;
  pollfd entry{fd_, static_cast<short>(POLLIN | (socket ? POLLRDHUP : 0)), 0};
  int ready;
  do {
    ready = poll(&entry, 1, 0);
  } while (ready < 0 && errno == EINTR);
  short gone = kHangUpEvents | (socket ? POLLRDHUP : 0);
  if (ready > 0 && (entry.revents & gone)) hung_up_ = true;
  return hung_up_;
}

void SerialLine::MarkCarrierLost() {
  if (IsOpen()) marked_lost_ = true;
}

// The carrier check of the line's own waits, which also hears a hang-up signal.
bool SerialLine::LineGone() {
  if (hangup_check_ && hangup_check_()) MarkCarrierLost();
  return CarrierLost() != 0;
}

int SerialLine::Descriptor() const { return IsOpen() && !hung_up_ ? fd_ : -1; }

// ---------------------------------------------------------------------------
// Sending

void SerialLine::SendText(std::string_view text) {
  if (!IsOpen() || text.empty()) return;
  // Carrier action 1: on a dead line nothing waits, so nothing is queued.
  if (marked_lost_ || hung_up_) return;
  out_.Append(text);
  if (out_.Size() >= kWriteBatch) WriteOut();
  if (out_.Size() > kQueueLimit) WaitForRoom();
}

void SerialLine::FlushSome() {
  if (!IsOpen() || out_.Empty()) return;
  if (marked_lost_ || hung_up_) {
    out_.Clear();
    return;
  }
  WriteOut();
  if (!out_.Empty() && CarrierLost()) out_.Clear();
}

// Writes as much of the queue as the line takes now; a write error means the
// far end is gone and the rest is dropped.
void SerialLine::WriteOut() {
  while (!out_.Empty() && !hung_up_ && !output_paused_) {
    std::string_view front = out_.Front();
    ssize_t n = kind_ == LineKind::kSocket
                    ? send(fd_, front.data(), front.size(), MSG_NOSIGNAL | MSG_DONTWAIT)
                    : write(fd_, front.data(), front.size());
    if (n > 0) {
      out_.Consume(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || WouldBlock(errno)) return;
    hung_up_ = true;
  }
  if (hung_up_) out_.Clear();
}

// Waits up to `timeout_ms` for the line to take output, or on a paused
// socket for input that may hold the XON.
void SerialLine::WaitForLine(int timeout_ms) {
  bool socket = kind_ == LineKind::kSocket;
  short events = socket && output_paused_ ? POLLIN : POLLOUT;
  if (socket) events |= POLLRDHUP;
  pollfd entry{fd_, events, 0};
  if (poll(&entry, 1, timeout_ms) <= 0) return;
  if (entry.revents & (kHangUpEvents | (socket ? POLLRDHUP : 0))) {
    hung_up_ = true;
  } else if (entry.revents & POLLIN) {
    FillReceive();
  }
}

// Flow control: a full queue waits until the line takes enough of it, and
// is dropped at once when the carrier is lost.
void SerialLine::WaitForRoom() {
  while (out_.Size() > kQueueLimit) {
    if (LineGone()) {
      out_.Clear();
      return;
    }
    WaitForLine(kPollSliceMs);
    WriteOut();
  }
}

// Writes the whole queue out unless the carrier goes or `deadline` passes;
// true when every byte was handed to the line.
bool SerialLine::DrainQueue(Clock::time_point deadline) {
  for (;;) {
    WriteOut();
    if (out_.Empty()) return !hung_up_;
    if (LineGone() || Clock::now() >= deadline) {
      out_.Clear();
      return false;
    }
    WaitForLine(SliceUntil(deadline));
  }
}

// ---------------------------------------------------------------------------
// Hanging up

void SerialLine::SetDtr(std::int16_t on) {
  if (!IsOpen()) return;
  if (on != 0) {
    if (kind_ == LineKind::kSerialDevice) {
      int dtr = TIOCM_DTR;
      ioctl(fd_, TIOCMBIS, &dtr);
    } else if (kind_ == LineKind::kPseudoTerminal) {
      termios now{};
      if (tcgetattr(fd_, &now) != 0) now = running_;
      cfsetospeed(&now, cfgetospeed(&running_));
      tcsetattr(fd_, TCSANOW, &now);
      RememberTerminal(fd_, saved_);
    }
    if (!shut_down_) dtr_dropped_ = false;
    return;
  }
  // What was sent reaches the caller before the line goes down.
  auto deadline = Clock::now() + kDrainLimit;
  bool written = DrainQueue(deadline);
  switch (kind_) {
    case LineKind::kSerialDevice:
      if (written) DrainSerialOutput(deadline);
      DropSerialDtr();
      break;
    case LineKind::kPseudoTerminal: DropPseudoTerminalDtr(); break;
    case LineKind::kSocket: HangUpSocket(); break;
    case LineKind::kNone: break;
  }
  dtr_dropped_ = true;
}

// Drops DTR itself; output speed B0 would be undone by a later termios
// change, which raises DTR again.
void SerialLine::DropSerialDtr() {
  int dtr = TIOCM_DTR;
  ioctl(fd_, TIOCMBIC, &dtr);
}

// A pseudo-terminal has no DTR: output speed B0 is the hang-up a bridge on
// the master side sees with tcgetattr.
void SerialLine::DropPseudoTerminalDtr() {
  termios now{};
  if (tcgetattr(fd_, &now) != 0) now = running_;
  cfsetospeed(&now, B0);
  tcsetattr(fd_, TCSANOW, &now);
  // Every way out, a crash included, must leave the line hung up.
  termios kept = saved_;
  cfsetospeed(&kept, B0);
  RememberTerminal(fd_, kept);
}

// Ends the connection both ways; the peer reads the end of the stream.
void SerialLine::HangUpSocket() {
  shutdown(fd_, SHUT_RDWR);
  shut_down_ = true;
  hung_up_ = true;
  out_.Clear();
}

// ---------------------------------------------------------------------------
// Closing

void SerialLine::ClosePort() {
  if (!IsOpen()) return;
  auto deadline = Clock::now() + kDrainLimit;
  bool written = DrainQueue(deadline);
  switch (kind_) {
    case LineKind::kSerialDevice:
      CloseSerialDevice(written && DrainSerialOutput(deadline));
      break;
    case LineKind::kPseudoTerminal: ClosePseudoTerminal(); break;
    case LineKind::kSocket: CloseSocket(); break;
    case LineKind::kNone: break;
  }
  Forget();
}

// Waits, until `deadline`, for the kernel to send what it holds for a serial
// device; true when it ran empty.
bool SerialLine::DrainSerialOutput(Clock::time_point deadline) {
  for (;;) {
    int queued = 0;
    if (ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued <= 0) return true;
    if (LineGone() || Clock::now() >= deadline) return false;
    poll(nullptr, 0, std::min(kDrainCheckMs, SliceUntil(deadline)));
  }
}

// Gives a serial device back with its settings and modem lines as found,
// but DTR down when it was dropped.
void SerialLine::CloseSerialDevice(bool drained) {
  // Output the kernel still holds would make close wait for a transmitter
  // that cannot send.
  if (!drained || CarrierLost()) tcflush(fd_, TCOFLUSH);
  tcsetattr(fd_, TCSANOW, &saved_);
  int lines = saved_modem_lines_;
  if (dtr_dropped_) lines &= ~TIOCM_DTR;
  ioctl(fd_, TIOCMSET, &lines);
  ForgetTerminal(fd_);
  close(fd_);
}

// Gives a pseudo-terminal back as found, but still at B0 after a hang-up.
void SerialLine::ClosePseudoTerminal() {
  termios restored = saved_;
  if (dtr_dropped_) cfsetospeed(&restored, B0);
  tcsetattr(fd_, TCSANOW, &restored);
  ForgetTerminal(fd_);
  close(fd_);
}

// The host's socket stays open for the host with its flags as given, unless
// the door hung it up.
void SerialLine::CloseSocket() {
  if (shut_down_) {
    close(fd_);
    return;
  }
  fcntl(fd_, F_SETFL, saved_status_flags_);
  fcntl(fd_, F_SETFD, saved_descriptor_flags_);
}

std::string SerialLine::DriverText() { return DescribeLine(kind_, where_); }

}  // namespace platform
