#include "platform/inherited_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/failure.h"

namespace platform {

InheritedSocket::InheritedSocket(int fd, const LineFormat& format)
    : fd_(fd), saved_status_flags_(fcntl(fd, F_GETFL)), saved_descriptor_flags_(fcntl(fd, F_GETFD)),
      where_("on descriptor " + std::to_string(fd)), xon_xoff_(UsesXonXoff(format.handshake)) {
  if (saved_status_flags_ < 0 || saved_descriptor_flags_ < 0) {
    Fail("cannot use descriptor " + std::to_string(fd) + " as the line");
  }
  fcntl(fd_, F_SETFL, saved_status_flags_ | O_NONBLOCK);
  fcntl(fd_, F_SETFD, saved_descriptor_flags_ | FD_CLOEXEC);
}

ssize_t InheritedSocket::Read(unsigned char* buffer, std::size_t size) {
  return recv(fd_, buffer, size, MSG_DONTWAIT);
}

// A peer that has gone gives EPIPE here instead of a SIGPIPE.
ssize_t InheritedSocket::Write(std::string_view bytes) {
  return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// XON and XOFF resume or pause the output, as a terminal's kernel driver
// does itself, and each Enter a telnet client sends is one CR.
void InheritedSocket::TakeIn(const unsigned char* bytes, std::size_t count, std::string& data) {
  for (std::size_t i = 0; i < count; ++i) {
    unsigned char c = bytes[i];
    if (xon_xoff_ && (c == kXon || c == kXoff)) {
      paused_ = c == kXoff;
    } else if (enter_.Keep(c)) {
      data += static_cast<char>(c);
    }
  }
}

short InheritedSocket::HangUpEvents() const { return POLLRDHUP; }

Carrier InheritedSocket::CarrierState() {
  return shut_down_ || PolledHangUp(fd_, POLLRDHUP) ? Carrier::kGone : Carrier::kPresent;
}

// Ends the connection both ways; the peer reads the end of the stream.
bool InheritedSocket::DropDtr() {
  shutdown(fd_, SHUT_RDWR);
  shut_down_ = true;
  return true;
}

// The host's socket stays open for the host with its flags as given, unless
// the door hung it up.
void InheritedSocket::Close(bool output_stuck, bool dtr_dropped) {
  (void)output_stuck;
  (void)dtr_dropped;
  if (shut_down_) {
    close(fd_);
    return;
  }
  fcntl(fd_, F_SETFL, saved_status_flags_);
  fcntl(fd_, F_SETFD, saved_descriptor_flags_);
}

}  // namespace platform
