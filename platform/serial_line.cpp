#include "platform/serial_line.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>

#include <algorithm>

#include "platform/failure.h"
#include "platform/inherited_socket.h"
#include "platform/line_device.h"
#include "platform/pseudo_terminal.h"
#include "platform/serial_device.h"

namespace platform {
namespace {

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
// Writing out before a hang-up or at close gives up after this long.
constexpr std::chrono::milliseconds kDrainLimit{2000};

// True when a failed read or write only means "not now".
bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// Milliseconds left until `deadline`, at most one poll slice.
int SliceUntil(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, kPollSliceMs));
}

}  // namespace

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
  if (port != 0) {
    if (port < 1 || port > kPorts) Fail("COM" + std::to_string(port) + " is not a port");
    LineFormat format{data_bits, parity, baud, handshake};
    LineTarget target = FindLineTarget(node_dir_, port);
    if (target.inherited_fd >= 0) {
      device_ = std::make_unique<InheritedSocket>(target.inherited_fd, format);
    } else {
      OpenDevice(target.path, format);
    }
    hangup_socket_ = FindHangupSocket(node_dir_, port);
  }
  if (opened_hook_) opened_hook_();
}

// Opens a terminal device by name and tells a serial device from a
// pseudo-terminal by whether it has modem lines.
void SerialLine::OpenDevice(const std::filesystem::path& path, const LineFormat& format) {
  FoundTerminal found = OpenTerminal(path, node_dir_);
  std::unique_ptr<TerminalDevice> terminal;
  if (SerialDevice::HasModemLines(found.fd)) {
    terminal = std::make_unique<SerialDevice>(found);
  } else {
    terminal = std::make_unique<PseudoTerminal>(found);
  }
  terminal->Configure(format);
  device_ = std::move(terminal);
}

// Back to the state of no line.
void SerialLine::Forget() {
  device_.reset();
  hangup_socket_ = -1;
  dtr_dropped_ = hung_up_ = marked_lost_ = false;
  enter_ = EnterFold();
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
    ssize_t n = device_->Read(chunk, sizeof chunk);
    if (n > 0) {
      TakeReceived(chunk, static_cast<std::size_t>(n), in_.Size() < kReceiveLimit);
      // Received bytes can be a password; no copy is left behind.
      explicit_bzero(chunk, static_cast<std::size_t>(n));
      return;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && WouldBlock(errno)) return;
    hung_up_ = true;
    return;
  }
}

// The kind takes out its own framing and flow control (which act even on an
// overrun); what is left is kept with each Enter as one CR.
void SerialLine::TakeReceived(const unsigned char* bytes, std::size_t count, bool keep_data) {
  received_.clear();
  device_->TakeIn(bytes, count, received_);
  for (unsigned char c : received_) {
    if (enter_.Keep(c) && keep_data) in_.Push(c);
  }
  explicit_bzero(received_.data(), received_.size());
}

// ---------------------------------------------------------------------------
// Carrier

std::int16_t SerialLine::CarrierLost() {
  if (!IsOpen()) return 0;
  if (marked_lost_ || hung_up_) return 1;
  Carrier carrier = device_->CarrierState();
  if (carrier == Carrier::kGone) hung_up_ = true;
  return carrier == Carrier::kPresent ? 0 : 1;
}

void SerialLine::MarkCarrierLost() {
  if (IsOpen()) marked_lost_ = true;
}

// The carrier check of the line's own waits, which also hears a hang-up signal.
bool SerialLine::LineGone() {
  if (hangup_check_ && hangup_check_()) MarkCarrierLost();
  return CarrierLost() != 0;
}

int SerialLine::Descriptor() const { return IsOpen() && !hung_up_ ? device_->Descriptor() : -1; }

// ---------------------------------------------------------------------------
// Sending

void SerialLine::SendText(std::string_view text) {
  if (!IsOpen() || text.empty()) return;
  // Carrier action 1: on a dead line nothing waits, so nothing is queued.
  if (marked_lost_ || hung_up_) return;
  device_->Queue(text, out_);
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
  while (!out_.Empty() && !hung_up_ && !device_->OutputPaused()) {
    ssize_t n = device_->Write(out_.Front());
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

// Waits up to `timeout_ms` for the line to take output, or on a line paused
// by the caller's XOFF for input that may hold the XON.
void SerialLine::WaitForLine(int timeout_ms) {
  short gone = device_->HangUpEvents();
  short events = static_cast<short>((device_->OutputPaused() ? POLLIN : POLLOUT) | gone);
  pollfd entry{device_->Descriptor(), events, 0};
  if (poll(&entry, 1, timeout_ms) <= 0) return;
  if (entry.revents & (kLineGoneEvents | gone)) {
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
    if (device_->RaiseDtr()) dtr_dropped_ = false;
    return;
  }
  // What was sent reaches the caller before the line goes down.
  auto deadline = Clock::now() + kDrainLimit;
  if (DrainQueue(deadline)) device_->DrainOutput(deadline, [this] { return LineGone(); });
  if (device_->DropDtr()) {
    hung_up_ = true;
    out_.Clear();
  }
  // The relaying host's connection ends with the line: the caller is off.
  if (hangup_socket_ >= 0) shutdown(hangup_socket_, SHUT_RDWR);
  dtr_dropped_ = true;
}

// ---------------------------------------------------------------------------
// Closing

void SerialLine::ClosePort() {
  if (!IsOpen()) return;
  auto deadline = Clock::now() + kDrainLimit;
  bool written =
      DrainQueue(deadline) && device_->DrainOutput(deadline, [this] { return LineGone(); });
  device_->Close(!written || CarrierLost() != 0, dtr_dropped_);
  Forget();
}

LineKind SerialLine::Kind() const { return device_ ? device_->Kind() : LineKind::kNone; }

std::string SerialLine::DriverText() { return DescribeLine(Kind(), IsOpen() ? device_->Where() : ""); }

}  // namespace platform
