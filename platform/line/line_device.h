#pragma once

// One kind of caller's line under SerialLine (a serial device, a
// pseudo-terminal, a socket), and what the two terminal kinds share.

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/line/line.h"
#include "platform/line/line_queue.h"
#include "platform/line/line_settings.h"

namespace platform {

// What a kind of line's own carrier check found: the carrier is there, it is
// low for now (a serial DCD), or the line is gone for good.
enum class Carrier { kPresent, kLost, kGone };

// One kind of caller's line under SerialLine, which keeps the output queue,
// the receive buffer and the waits that every kind shares. A kind says how
// its descriptor is read and written, how its carrier is lost, how it hangs
// up and how it is given back, all together in its own class.
class LineDevice {
 public:
  using Clock = std::chrono::steady_clock;
  // Asked on every short poll of a wait inside the line; true ends it.
  using GoneCheck = std::function<bool()>;

  explicit LineDevice(int fd) : fd_(fd) {}
  virtual ~LineDevice() = default;
  LineDevice(const LineDevice&) = delete;
  LineDevice& operator=(const LineDevice&) = delete;

  virtual LineKind Kind() const = 0;
  int Descriptor() const { return fd_; }

  // One read or write that never blocks: the byte count, 0 at the end of the
  // stream, or -1 with errno set.
  virtual ssize_t Read(unsigned char* buffer, std::size_t size) = 0;
  virtual ssize_t Write(std::string_view bytes) = 0;
  // Appends to `data` the bytes the door sees of what was read: all of them
  // unless the kind has framing or flow control of its own to take out.
  virtual void TakeIn(const unsigned char* bytes, std::size_t count, std::string& data);
  // Queues `text` for the caller, framed as the kind sends it.
  virtual void Queue(std::string_view text, ByteQueue& out);
  // True while the caller's XOFF holds output back in the line itself (a
  // terminal's kernel driver does that on its own).
  virtual bool OutputPaused() const { return false; }
  // Poll events, beyond POLLHUP, POLLERR and POLLNVAL, that mean the far end
  // is gone.
  virtual short HangUpEvents() const { return 0; }

  // Asks the kernel for the carrier: one system call of its own.
  virtual Carrier CarrierState() = 0;
  // True when every loss of carrier shows in the kind's reads, writes and
  // polls (a hang-up, the end of the stream, an error), so the state they
  // left needs no question of its own; false for a serial DCD, which only
  // CarrierState reads.
  virtual bool CarrierInEvents() const { return true; }
  // Waits, until `deadline` or until `gone` says the line is gone, for
  // output the kernel still holds to be sent; true when it ran empty.
  virtual bool DrainOutput(Clock::time_point deadline, const GoneCheck& gone);

  // Hangs the caller up the kind's way: DTR down on a serial device, output
  // speed 0 on a pseudo-terminal, the connection shut down both ways on a
  // socket. True when the line is gone for good afterwards.
  bool HangUp();
  // Lets the line come back after HangUp where the kind can (DTR up, the
  // speed back); false when it cannot, and it stays hung up.
  bool UndoHangUp();
  // True from HangUp until UndoHangUp: closing then keeps the hang-up.
  bool HungUp() const { return hung_up_; }

  // Gives the line back as it was found, but hung up if it was. `output_stuck`
  // when the queue or the kernel's output could not all be sent or the
  // carrier is gone.
  virtual void Close(bool output_stuck) = 0;

 protected:
  int fd_;

 private:
  // The kind's own hang-up and its undoing, as HangUp and UndoHangUp say.
  virtual bool EndCall() = 0;
  virtual bool ResumeCall() = 0;

  bool hung_up_ = false;
};

// A terminal device opened by path, with the settings it had.
struct FoundTerminal {
  int fd = -1;
  termios found{};
};

// Opens `path` without blocking and without making it the controlling
// terminal; a run-time failure when it cannot be opened or is no terminal,
// naming the entry under `node_dir` it was found by and the device it leads
// to. The settings found are registered for restoring on every way out.
FoundTerminal OpenTerminal(const std::filesystem::path& path,
                           const std::filesystem::path& node_dir);

// The common part of the two kinds that are terminals: the settings found
// and the settings the line runs with.
class TerminalDevice : public LineDevice {
 public:
  explicit TerminalDevice(const FoundTerminal& terminal);

  ssize_t Read(unsigned char* buffer, std::size_t size) override;
  ssize_t Write(std::string_view bytes) override;

  // Puts the terminal into the line's settings; when that fails the terminal
  // is given back and closed, and it is a run-time failure.
  virtual void Configure(const LineFormat& format);

 protected:
  // Puts `settings` back, forgets the terminal and closes it.
  void RestoreAndClose(const termios& settings);

  termios saved_;
  termios running_;
};

// Milliseconds left until `deadline`, 0 once it has passed, at most `most`:
// the next poll of a wait that looks again every `most` milliseconds.
int MillisecondsUntil(LineDevice::Clock::time_point deadline, int most);
// The same for a time `left`: whole milliseconds rounded up, so that the last
// fraction of a millisecond is slept, not polled with a timeout of 0 again
// and again.
int PollMilliseconds(std::chrono::nanoseconds left, int most);

// True when poll, without waiting, reports that `fd`'s far end is gone
// (POLLHUP, POLLERR, POLLNVAL or one of `extra`).
bool PolledHangUp(int fd, short extra);

}  // namespace platform
