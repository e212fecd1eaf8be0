#pragma once

// The caller's line as the door and its terminal layer see it: the serial
// driver's operations, and what the platform's waits need of a line.

#include <poll.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

// Poll results that mean a descriptor's far end is gone for good: on every
// kind of line, and for the waits, which stop polling such a descriptor.
inline constexpr short kLineGoneEvents = POLLHUP | POLLERR | POLLNVAL;

// How a wait for room in the output queue ended.
enum class RoomWaitEnd { kRoom, kGaveUp };

// The caller's line with the nine operations of the door's serial driver.
// Port 0 means no line: every operation then does nothing and reports nothing.
class Line {
 public:
  virtual ~Line() = default;

  // Opens COM<port> (1-4), resolved through dosdevices/com<port> in the current
  // directory. `line_status` is the interrupt-line word, unused here.
  // `baud` 0 leaves speed and format as found. `handshake`: 0 none,
  // 1 XON/XOFF, 2 RTS/CTS, anything else both. A line that cannot be opened
  // is a run-time failure.
  virtual void OpenPort(std::int16_t port, std::int16_t& line_status, std::int16_t data_bits,
                        std::int16_t parity, std::int32_t baud, std::int16_t handshake,
                        std::int16_t direct) = 0;
  // Action 1: once the carrier is lost, output that would wait is dropped.
  virtual void SetCarrierAction(std::int16_t action) = 0;
  // Non-zero when a received byte is waiting; 0 with no line.
  virtual std::int16_t ByteWaiting() = 0;
  // The next received byte, 0-255; called only after ByteWaiting.
  virtual std::uint8_t ReadByte() = 0;
  // Non-zero when a line is open and its carrier is lost; 0 with no line.
  virtual std::int16_t CarrierLost() = 0;
  // SetDtr(0) drops DTR so the modem hangs up; it stays down after ClosePort.
  virtual void SetDtr(std::int16_t on) = 0;
  // Queues text for the caller; never blocks on a dead line.
  virtual void SendText(std::string_view text) = 0;
  // Writes the queue out and gives the port back as it was before OpenPort,
  // except that a dropped DTR stays down.
  virtual void ClosePort() = 0;
  // One line naming this driver and the kind of line, no markup.
  virtual std::string DriverText() = 0;

  // For the platform's waits: the descriptor to poll for input (-1 for none),
  // whether queued output is waiting to be written, and writing as much of it
  // as the line accepts now without blocking.
  virtual int Descriptor() const = 0;
  virtual bool OutputPending() const = 0;
  virtual void FlushSome() = 0;
  // A hang-up signal counts as the carrier lost while a line is open.
  virtual void MarkCarrierLost() = 0;
  // True while a line is open.
  virtual bool IsOpen() const = 0;

  // The poll events a wait asks of Descriptor(): while waiting for input
  // (`for_room` false), or while a full queue waits for room, when received
  // bytes must stay unread.
  virtual short WaitEvents(bool for_room) const {
    if (for_room) return POLLOUT;
    return static_cast<short>(POLLIN | (OutputPending() ? POLLOUT : 0));
  }
  // What a wait's poll reported for Descriptor(), 0 when nothing: the line
  // learns a hang-up from it, and a serial device reads its DCD.
  virtual void Polled(short revents) { (void)revents; }
  // The longest a wait may sleep before the line must look at its carrier
  // itself (a serial DCD gives no event); negative when events tell it all.
  virtual double CarrierCheckSeconds() const { return -1; }

  // True while the output queue holds as much as it may: SendText then waits
  // for room before it queues more.
  virtual bool OutputFull() const { return false; }
  // Drops the queued output that the caller is not taking.
  virtual void DropOutput() {}
  // The wait SendText runs whenever the queue is full, and how it ended: with
  // room, or given up for another reason, when the queue and the rest of the
  // text are dropped. Without one the line waits for room itself, ending only
  // when the carrier is lost. Whoever gives a wait takes it back (an empty
  // one) before anything it refers to goes.
  using RoomWait = std::function<RoomWaitEnd()>;
  virtual void SetRoomWait(RoomWait wait) { (void)wait; }
};

}  // namespace platform
