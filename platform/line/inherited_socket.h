#pragma once

// A socket line: the caller's connection that the host hands the door as an
// open descriptor, and the telnet framing it speaks unless the host took it out.

#include <string>
#include <string_view>

#include "platform/line/line_device.h"

namespace platform {

// The telnet framing of a caller's connection, as a filter over the bytes
// received, one at a time, so that a command split over reads is still
// recognised. IAC IAC is the data byte 255; every other command (IAC and one
// byte, an option negotiation IAC WILL/WONT/DO/DONT and its option) and every
// subnegotiation (IAC SB ... IAC SE, such as a window size) is taken out.
// Nothing of a subnegotiation is kept, so however long a client makes one,
// the filter holds no more than its state.
class TelnetFilter {
 public:
  // True when `byte` is data for the door, false when it is framing.
  bool Keep(unsigned char byte);
  // The data bytes of `bytes`.
  std::string Take(std::string_view bytes);

 private:
  enum class State { kData, kCommand, kOption, kSubnegotiation, kSubnegotiationIac };

  // The byte after an IAC.
  bool Command(unsigned char byte);

  State state_ = State::kData;
};

// `text` as it goes out on a telnet connection: every 255 doubled.
std::string TelnetEscape(std::string_view text);

// What a socket line carries: the caller's telnet connection itself, or
// plain bytes from a host that took the telnet framing out (and doubles a
// 255 on the way out) itself.
enum class SocketFraming { kTelnet, kPlain };

// A connected socket the host accepted and handed down as an open
// descriptor. Its open file description may be shared with the host, so its
// file status flags are never changed: every read and write is non-blocking
// by itself, and waits are polls. The carrier is lost when the peer closes
// or resets; hanging up is shutdown(SHUT_RDWR), and then the door closes its
// descriptor at the end; otherwise the host gets it back open, with its
// descriptor flags as given. It speaks telnet framing unless told the bytes
// are plain, and XON/XOFF from the caller pause and resume output when that
// flow control is asked for.
class InheritedSocket : public LineDevice {
 public:
  // Takes over descriptor `fd`; a run-time failure when it is not open.
  InheritedSocket(int fd, const LineFormat& format, SocketFraming framing);

  LineKind Kind() const override { return LineKind::kSocket; }
  ssize_t Read(unsigned char* buffer, std::size_t size) override;
  ssize_t Write(std::string_view bytes) override;
  void TakeIn(const unsigned char* bytes, std::size_t count, std::string& data) override;
  void Queue(std::string_view text, ByteQueue& out) override;
  bool OutputPaused() const override { return paused_; }
  short HangUpEvents() const override;

  Carrier CarrierState() override;
  void Close(bool output_stuck) override;

 private:
  bool EndCall() override;
  // A connection shut down stays down.
  bool ResumeCall() override { return !HungUp(); }

  int saved_descriptor_flags_;
  bool xon_xoff_;
  bool telnet_framing_;
  bool paused_ = false;
  TelnetFilter telnet_;
};

}  // namespace platform
