#pragma once

// The caller's line on Linux: the door's serial driver over every kind of
// line, with its output queue, receive buffer, carrier and waits.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/line/line.h"
#include "platform/line/line_queue.h"
#include "platform/line/line_settings.h"
#include "platform/line/line_target.h"

namespace platform {

class LineDevice;

// The caller's line on Linux: a serial device, a pseudo-terminal, or a
// connected socket inherited from the host, each a LineDevice of its own.
// Output is queued and written as the line accepts it; input is read into a
// small buffer, with Enter sent as CR LF or CR NUL taken as one CR on every
// kind; nothing blocks the process except a full output queue on a live
// line, which is flow control: the queue holds at most 64 KiB, and the wait
// for room is the door's own when it gave one (SetRoomWait). The carrier is
// kept as the line's reads, writes and the waits' polls found it. A host that
// relays the caller to a terminal may also name the caller's socket in
// dosdevices/com<port>-hangup: dropping DTR then shuts that socket down too,
// and the line never reads, writes or closes it. Before the line lets go of a
// pseudo-terminal (a hang-up of that socket, or the close), it waits, at most
// the drain limit with the writing out, for the relaying host to pass the
// last screen on (relay_wait.h).
class SerialLine : public Line {
 public:
  // Writing out before a hang-up or at close, and the wait for a relaying
  // host after it, give up after this long in all unless SetDrainLimit says.
  static constexpr std::chrono::milliseconds kDefaultDrainLimit{2000};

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
  bool IsOpen() const override { return device_ != nullptr; }
  short WaitEvents(bool for_room) const override;
  void Polled(short revents) override;
  double CarrierCheckSeconds() const override;
  bool OutputFull() const override;
  void DropOutput() override;
  void SetRoomWait(RoomWait wait) override { room_wait_ = std::move(wait); }

  // Asked on every short poll while the line itself waits (a full output
  // queue, writing out before a hang-up or at close); true counts as the
  // carrier lost, so a hang-up signal ends such a wait too.
  void SetHangupCheck(std::function<bool()> check) { hangup_check_ = std::move(check); }
  // Called at the end of every OpenPort that did not fail, port 0 included.
  void SetOpenedHook(std::function<void()> hook) { opened_hook_ = std::move(hook); }
  // How long a hang-up or a close may spend writing out and waiting for a
  // relaying host, in all, before it gives up on a stalled line.
  void SetDrainLimit(std::chrono::milliseconds limit) { drain_limit_ = limit; }

  LineKind Kind() const;

 private:
  using Clock = std::chrono::steady_clock;

  // What the line knows of its carrier. kLost holds until the line is
  // closed; a serial DCD goes between kCarrier and kNoCarrier as it is read.
  enum class LineState {
    kUnheard,    // open, and nothing has told the carrier yet
    kCarrier,    // there, as the last read, write, poll or question found it
    kNoCarrier,  // a serial DCD is low for now
    kLost,       // for good: the far end went, the line was hung up for
                 // good, or a hang-up signal or the end of the door's parent
                 // counts as the carrier lost
  };

  void OpenDevice(const std::filesystem::path& path, const LineFormat& format);
  void Forget();

  // Every change of the state goes through here: a lost line stays lost,
  // and what it still held for the caller is dropped.
  void Become(LineState next);
  bool Lost() const { return state_ == LineState::kLost; }
  // Asks the kind for its carrier and keeps what it said.
  void LookAtCarrier();
  // A read or write that worked shows the carrier there, on kinds whose
  // losses show in them.
  void CarrierSeen();

  void FillReceive();
  void TakeReceived(const unsigned char* bytes, std::size_t count, bool keep_data);
  void WriteOut();
  void WriteBatch();
  void WaitForLine(int timeout_ms);
  bool WaitForRoom();
  bool DrainQueue(Clock::time_point deadline);
  bool WriteAllOut(Clock::time_point deadline);
  void WaitForFarSide(Clock::time_point deadline);
  bool LineGone();

  std::filesystem::path node_dir_;
  std::unique_ptr<LineDevice> device_;
  LineState state_ = LineState::kUnheard;
  Clock::time_point dcd_read_{};
  int hangup_socket_ = -1;
  // What the host had given the hang-up socket's connection when the line
  // opened (its RelayBaseline; empty when it is no TCP connection), the bytes
  // the line took since, and when it last took some.
  std::optional<std::uint64_t> hangup_baseline_;
  std::uint64_t written_ = 0;
  Clock::time_point last_write_{};
  std::int16_t carrier_action_ = 1;
  EnterFold enter_;
  std::string received_;  // one read's data bytes, before the Enter fold
  ByteQueue out_;
  ByteQueue in_;
  std::function<bool()> hangup_check_;
  RoomWait room_wait_;
  std::function<void()> opened_hook_;
  std::chrono::milliseconds drain_limit_ = kDefaultDrainLimit;
};

}  // namespace platform
