// The caller's line on Linux: queueing, receiving, the carrier, hanging up
// and giving the line back, over whichever kind of line it is.

#include "platform/line/serial_line.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>

#include <cstddef>

#include "platform/base/crash_path.h"
#include "platform/base/failure.h"
#include "platform/line/inherited_socket.h"
#include "platform/line/line_device.h"
#include "platform/line/pseudo_terminal.h"
#include "platform/line/relay_wait.h"
#include "platform/line/serial_device.h"

namespace platform {
namespace {

constexpr int kPorts = 4;
// Queued output is written as soon as this much has gathered; smaller runs
// wait for FlushSome, so a screen goes out in a few writes.
constexpr std::size_t kWriteBatch = 4096;
// The most output the queue holds for a caller who is not taking it: text
// beyond it waits for room (flow control), and what a wait that gives up
// leaves is dropped. A dozen full screens, so a caller who takes output never
// waits on it while the kernel's own buffers fill; 64 KiB for each of many
// nodes. A telnet connection can hold up to twice as much, when every byte
// of the text is a doubled 255.
constexpr std::size_t kQueueLimit = 64 * 1024;
// Received bytes kept while output waits for an XON; more is an overrun.
constexpr std::size_t kReceiveLimit = 64 * 1024;
constexpr std::size_t kReadChunk = 512;
// Each wait inside the line polls in slices this short, checking carrier.
constexpr int kPollSliceMs = 50;
// A serial DCD gives no event, so it is read at least this often while the
// door waits, and before each batch of output.
constexpr std::chrono::milliseconds kDcdInterval{250};
constexpr double kDcdIntervalSeconds = std::chrono::duration<double>(kDcdInterval).count();

// True when a failed read or write only means "not now".
bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

}  // namespace

// What one read leaves for the Enter fold is never more than the read
// itself, so with room for a whole read taken here the bytes never outgrow
// it: growing would give back a block that still holds the first part of
// what the caller sent (a socket's framing is taken out byte by byte).
SerialLine::SerialLine(std::filesystem::path node_dir) : node_dir_(std::move(node_dir)) {
  received_.reserve(kReadChunk);
}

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
    LineEntries entries = FindLineEntries(node_dir_, port);
    LineTarget target = LineTargetOf(entries, port);
    if (target.inherited_fd >= 0) {
      device_ = std::make_unique<InheritedSocket>(
          target.inherited_fd, format,
          target.plain_socket ? SocketFraming::kPlain : SocketFraming::kTelnet);
    } else {
      OpenDevice(target.path, format);
    }
    hangup_socket_ = HangupSocketOf(entries);
    if (hangup_socket_ >= 0) {
      hangup_baseline_ = RelayBaseline(hangup_socket_);
      RememberCrashHangUp(hangup_socket_, CrashHangUpWay::kShutDown);
    }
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
  ForgetCrashHangUp(hangup_socket_);
  hangup_socket_ = -1;
  hangup_baseline_.reset();
  written_ = 0;
  last_write_ = {};
  state_ = LineState::kUnheard;
  enter_ = EnterFold();
  out_.Clear();
  in_.Clear();
}

// ---------------------------------------------------------------------------
// The line's state

void SerialLine::Become(LineState next) {
  if (Lost()) return;
  state_ = next;
  if (Lost()) out_.Clear();
}

void SerialLine::LookAtCarrier() {
  switch (device_->CarrierState()) {
    case Carrier::kPresent: Become(LineState::kCarrier); break;
    case Carrier::kLost: Become(LineState::kNoCarrier); break;
    case Carrier::kGone: Become(LineState::kLost); break;
  }
  dcd_read_ = Clock::now();
}

void SerialLine::CarrierSeen() {
  if (device_->CarrierInEvents() && state_ == LineState::kUnheard) Become(LineState::kCarrier);
}

// What the line last learned, without a system call of its own: a
// pseudo-terminal or a socket shows a loss in the reads, writes and polls the
// door makes anyway. Only a line that has not heard from the kernel since it
// was opened asks once, and a serial DCD older than its interval is read again.
std::int16_t SerialLine::CarrierLost() {
  if (!IsOpen()) return 0;
  if (state_ == LineState::kUnheard ||
      (!Lost() && !device_->CarrierInEvents() && Clock::now() - dcd_read_ >= kDcdInterval)) {
    LookAtCarrier();
  }
  return Lost() || state_ == LineState::kNoCarrier ? 1 : 0;
}

void SerialLine::MarkCarrierLost() {
  if (IsOpen()) Become(LineState::kLost);
}

// The carrier check of the line's own waits, which also hears a hang-up signal.
bool SerialLine::LineGone() {
  if (hangup_check_ && hangup_check_()) MarkCarrierLost();
  return CarrierLost() != 0;
}

// A line lost for good has nothing left to wait for.
int SerialLine::Descriptor() const { return IsOpen() && !Lost() ? device_->Descriptor() : -1; }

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
// error is the far end hanging up. A lost line reads nothing more, so what the
// caller types after it stays for the host.
void SerialLine::FillReceive() {
  if (!IsOpen() || Lost()) return;
  unsigned char chunk[kReadChunk];
  for (;;) {
    ssize_t n = device_->Read(chunk, sizeof chunk);
    if (n > 0) {
      CarrierSeen();
      TakeReceived(chunk, static_cast<std::size_t>(n), in_.Size() < kReceiveLimit);
      // Received bytes can be a password; no copy is left behind.
      explicit_bzero(chunk, static_cast<std::size_t>(n));
      return;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && WouldBlock(errno)) {
      CarrierSeen();
      return;
    }
    Become(LineState::kLost);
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
// The waits' view of the line

// Output that the line itself holds back for a caller's XOFF (a socket) cannot
// go out however much room the descriptor has, so asking for room would wake
// the wait at once, again and again: such a wait waits for input, which may
// bring the XON. A terminal's kernel holds its output back itself and then
// reports no room.
short SerialLine::WaitEvents(bool for_room) const {
  if (!IsOpen()) return 0;
  short events = device_->HangUpEvents();
  bool paused = device_->OutputPaused();
  if (for_room) {
    events |= paused ? POLLIN : POLLOUT;
  } else {
    events |= POLLIN;
    if (!out_.Empty() && !paused) events |= POLLOUT;
  }
  return events;
}

// A hang-up reported by the wait is the far end gone; a serial device reads
// its DCD at every wake-up, which comes at least every kDcdInterval.
void SerialLine::Polled(short revents) {
  if (!IsOpen() || Lost()) return;
  if (revents & (kLineGoneEvents | device_->HangUpEvents())) {
    Become(LineState::kLost);
    return;
  }
  if (!device_->CarrierInEvents()) LookAtCarrier();
}

double SerialLine::CarrierCheckSeconds() const {
  return IsOpen() && !device_->CarrierInEvents() ? kDcdIntervalSeconds : -1;
}

// Full a write batch short of the limit, so a wait for room ends with room
// for a batch.
bool SerialLine::OutputFull() const {
  return IsOpen() && out_.Size() + kWriteBatch > kQueueLimit;
}

// ---------------------------------------------------------------------------
// Sending

// The text goes into the queue as far as it has room; a full queue waits for
// room before the rest goes in, and when that wait ends without room the rest
// is dropped.
void SerialLine::SendText(std::string_view text) {
  while (!text.empty()) {
    // Carrier action 1: on a dead line nothing waits, so nothing is queued.
    if (!IsOpen() || Lost()) return;
    if (OutputFull()) {
      if (!WaitForRoom()) return;
      continue;
    }
    std::string_view piece = text.substr(0, kQueueLimit - out_.Size());
    device_->Queue(piece, out_);
    text.remove_prefix(piece.size());
    if (out_.Size() >= kWriteBatch) WriteBatch();
  }
}

void SerialLine::FlushSome() {
  if (!IsOpen()) return;
  // An XOFF the line obeys itself is lifted by input, read as it comes.
  if (device_->OutputPaused()) FillReceive();
  if (out_.Empty()) return;
  WriteBatch();
  if (!out_.Empty() && CarrierLost()) out_.Clear();
}

// A serial DCD is read before each batch of output; on a line without its
// carrier the queue is dropped instead.
void SerialLine::WriteBatch() {
  if (!device_->CarrierInEvents() && !Lost()) LookAtCarrier();
  if (Lost() || state_ == LineState::kNoCarrier) {
    out_.Clear();
    return;
  }
  WriteOut();
}

// Writes as much of the queue as the line takes now; a write error means the
// far end is gone and the rest is dropped.
void SerialLine::WriteOut() {
  while (!out_.Empty() && !Lost() && !device_->OutputPaused()) {
    ssize_t n = device_->Write(out_.Front());
    if (n > 0) {
      CarrierSeen();
      out_.Consume(static_cast<std::size_t>(n));
      written_ += static_cast<std::uint64_t>(n);
      last_write_ = Clock::now();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || WouldBlock(errno)) {
      CarrierSeen();
      return;
    }
    Become(LineState::kLost);
  }
}

// Waits up to `timeout_ms` for the line to take output, or on a line paused
// by the caller's XOFF for input that may hold the XON.
void SerialLine::WaitForLine(int timeout_ms) {
  pollfd entry{device_->Descriptor(), WaitEvents(true), 0};
  if (poll(&entry, 1, timeout_ms) <= 0) return;
  if (entry.revents & (kLineGoneEvents | device_->HangUpEvents())) {
    Become(LineState::kLost);
  } else if (entry.revents & POLLIN) {
    FillReceive();
  }
}

void SerialLine::DropOutput() { out_.Clear(); }

// Flow control: a full queue waits until the line takes enough of it. The
// door's own wait, when it gave one, ends as its other waits end; the line's
// wait ends only when the carrier is lost. Either way a wait that ends without
// room drops the queue; false then.
bool SerialLine::WaitForRoom() {
  if (room_wait_) {
    if (room_wait_() == RoomWaitEnd::kRoom && !OutputFull()) return IsOpen() && !Lost();
    out_.Clear();
    return false;
  }
  while (OutputFull()) {
    if (LineGone()) {
      out_.Clear();
      return false;
    }
    WaitForLine(kPollSliceMs);
    WriteOut();
  }
  return true;
}

// Writes the whole queue out unless the carrier goes or `deadline` passes;
// true when every byte was handed to the line.
bool SerialLine::DrainQueue(Clock::time_point deadline) {
  for (;;) {
    WriteOut();
    if (out_.Empty()) return !Lost();
    if (LineGone() || Clock::now() >= deadline) {
      out_.Clear();
      return false;
    }
    WaitForLine(MillisecondsUntil(deadline, kPollSliceMs));
  }
}

// The queue, then what the kernel still holds, sent out unless the carrier
// goes or `deadline` passes; true when all of it went.
bool SerialLine::WriteAllOut(Clock::time_point deadline) {
  return DrainQueue(deadline) && device_->DrainOutput(deadline, [this] { return LineGone(); });
}

// ---------------------------------------------------------------------------
// Hanging up

void SerialLine::SetDtr(std::int16_t on) {
  if (!IsOpen()) return;
  if (on != 0) {
    device_->UndoHangUp();
    return;
  }
  // What was sent reaches the caller before the line goes down.
  auto deadline = Clock::now() + drain_limit_;
  WriteAllOut(deadline);
  if (device_->HangUp()) Become(LineState::kLost);
  // The relaying host's connection ends with the line, once the host has
  // passed the last screen on: the caller is off. A connection whose
  // counters tell nothing gets the quiet while after the last write.
  if (hangup_socket_ >= 0) {
    if (hangup_baseline_) {
      WaitForRelay(hangup_socket_, *hangup_baseline_, written_, last_write_, deadline);
    } else {
      LingerForRelay(device_->Descriptor(), last_write_, deadline);
    }
    shutdown(hangup_socket_, SHUT_RDWR);
  }
}

// Only a pseudo-terminal has a host between it and the caller; once that
// host's connection to the caller was shut down, or the line is lost, there
// is no one left to wait for.
void SerialLine::WaitForFarSide(Clock::time_point deadline) {
  if (Lost() || device_->Kind() != LineKind::kPseudoTerminal || written_ == 0) return;
  if (hangup_socket_ >= 0 && device_->HungUp()) return;
  if (hangup_baseline_) {
    WaitForRelay(hangup_socket_, *hangup_baseline_, written_, last_write_, deadline);
  } else {
    LingerForRelay(device_->Descriptor(), last_write_, deadline);
  }
}

// ---------------------------------------------------------------------------
// Closing

// After a hang-up, output that did not go out before it is not waited for a
// second time: what goes now goes, and the rest is given up. What went out
// must then still reach the caller through a relaying host.
void SerialLine::ClosePort() {
  if (!IsOpen()) return;
  auto now = Clock::now();
  bool written = WriteAllOut(device_->HungUp() ? now : now + drain_limit_);
  if (written) WaitForFarSide(now + drain_limit_);
  device_->Close(!written || CarrierLost() != 0);
  Forget();
}

LineKind SerialLine::Kind() const { return device_ ? device_->Kind() : LineKind::kNone; }

std::string SerialLine::DriverText() { return DescribeLine(Kind()); }

}  // namespace platform
