#pragma once

#include <string>
#include <string_view>

#include "platform/line_device.h"

namespace platform {

// A connected socket the host accepted and handed down as an open
// descriptor. The carrier is lost when the peer closes or resets; hanging up
// is shutdown(SHUT_RDWR), and then the door closes its descriptor at the
// end; otherwise the host gets it back open, with its flags as given.
// XON/XOFF from the caller pause and resume output when that flow control is
// asked for, and a telnet client's Enter (CR LF or CR NUL) is one CR.
class InheritedSocket : public LineDevice {
 public:
  // Takes over descriptor `fd`, remembering its flags so the host gets it
  // back as it gave it; a run-time failure when it is not open.
  InheritedSocket(int fd, const LineFormat& format);

  LineKind Kind() const override { return LineKind::kSocket; }
  const std::string& Where() const override { return where_; }
  int Descriptor() const override { return fd_; }
  ssize_t Read(unsigned char* buffer, std::size_t size) override;
  ssize_t Write(std::string_view bytes) override;
  void TakeIn(const unsigned char* bytes, std::size_t count, std::string& data) override;
  bool OutputPaused() const override { return paused_; }
  short HangUpEvents() const override;

  Carrier CarrierState() override;
  bool DropDtr() override;
  bool RaiseDtr() override { return !shut_down_; }
  void Close(bool output_stuck, bool dtr_dropped) override;

 private:
  int fd_;
  int saved_status_flags_;
  int saved_descriptor_flags_;
  std::string where_;
  bool xon_xoff_;
  bool paused_ = false;
  bool shut_down_ = false;
  EnterFold enter_;
};

}  // namespace platform
