#pragma once

#include <termios.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/line.h"
#include "platform/line_queue.h"
#include "platform/line_settings.h"

namespace platform {

// Where COM<port> of a node directory leads: a path to open, or a connected
// socket the host handed down as an open descriptor (`inherited_fd` >= 0).
struct LineTarget {
  std::filesystem::path path;
  int inherited_fd = -1;
};

// Resolves COM<port> (1-4) through dosdevices/com<port> of `node_dir`, names
// matched without regard to case, falling back to /dev/ttyS<port-1>.
LineTarget FindLineTarget(const std::filesystem::path& node_dir, int port);

// True when two descriptors lead to the same device (or the same file), so
// the console can tell that the operator's terminal is the caller's line.
bool SameDevice(int fd_a, int fd_b);

// The caller's line on Linux: a serial device, a pseudo-terminal, or a
// connected socket inherited from the host. Output is queued and written as
// the line accepts it; input is read into a small buffer; nothing blocks the
// process except a full output queue on a live line, which is flow control.
class SerialLine : public Line {
 public:
  explicit SerialLine(std::filesystem::path node_dir = std::filesystem::current_path());
  ~SerialLine() override;
  SerialLine(const SerialLine&) = delete;
  SerialLine& operator=(const SerialLine&) = delete;

  void OpenPort(std::int16_t port, std::int16_t& line_status, std::int16_t data_bits,
                std::int16_t parity, std::int32_t baud, std::int16_t handshake,
                std::int16_t direct) override;
  void SetCarrierAction(std::int16_t action) override { carrier_action_ = action; }
  std::int16_t ByteWaiting() override;
  std::uint8_t ReadByte() override;
  std::int16_t CarrierLost() override;
  void SetDtr(std::int16_t on) override;
  void SendText(std::string_view text) override;
  void ClosePort() override;
  std::string DriverText() override;

  int Descriptor() const override;
  bool OutputPending() const override { return !out_.Empty(); }
  void FlushSome() override;
  void MarkCarrierLost() override;
  bool IsOpen() const override { return kind_ != LineKind::kNone; }

  // Asked on every short poll while the line itself waits (a full output
  // queue, writing out before a hang-up or at close); true counts as the
  // carrier lost, so a hang-up signal ends such a wait too.
  void SetHangupCheck(std::function<bool()> check) { hangup_check_ = std::move(check); }

  LineKind Kind() const { return kind_; }

 private:
  using Clock = std::chrono::steady_clock;

  void OpenDevice(const std::filesystem::path& path, const LineFormat& format);
  void OpenInheritedSocket(int fd, const LineFormat& format);
  void ConfigureTerminal(int fd, const LineFormat& format);
  void Forget();

  void FillReceive();
  void TakeReceived(const unsigned char* bytes, std::size_t count, bool keep_data);
  void WriteOut();
  void WaitForLine(int timeout_ms);
  void WaitForRoom();
  bool DrainQueue(Clock::time_point deadline);
  bool LineGone();
  bool PollHangUp();

  void DropSerialDtr();
  void DropPseudoTerminalDtr();
  void HangUpSocket();
  bool DrainSerialOutput(Clock::time_point deadline);
  void CloseSerialDevice(bool written);
  void ClosePseudoTerminal();
  void CloseSocket();

  std::filesystem::path node_dir_;
  LineKind kind_ = LineKind::kNone;
  int fd_ = -1;
  std::string where_;
  termios saved_{};
  termios running_{};
  int saved_modem_lines_ = 0;
  int saved_status_flags_ = 0;
  int saved_descriptor_flags_ = 0;
  bool xon_xoff_ = false;
  bool output_paused_ = false;
  bool dtr_dropped_ = false;
  bool shut_down_ = false;
  bool hung_up_ = false;
  bool marked_lost_ = false;
  bool after_cr_ = false;  // the last byte kept from a socket was CR
  std::int16_t carrier_action_ = 1;
  ByteQueue out_;
  ByteQueue in_;
  std::function<bool()> hangup_check_;
};

}  // namespace platform
