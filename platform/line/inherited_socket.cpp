// A socket line and its telnet framing.

#include "platform/line/inherited_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/crash_path.h"
#include "platform/base/failure.h"

namespace platform {
namespace {

// The telnet command byte; doubled it is the data byte 255.
constexpr unsigned char kTelnetIac = 255;
// Telnet commands that take more than the one byte after IAC.
constexpr unsigned char kTelnetSe = 240;    // ends a subnegotiation
constexpr unsigned char kTelnetSb = 250;    // begins a subnegotiation
constexpr unsigned char kTelnetWill = 251;  // WILL, WONT, DO and DONT
constexpr unsigned char kTelnetDont = 254;  // are followed by an option

}  // namespace

bool TelnetFilter::Keep(unsigned char byte) {
  switch (state_) {
    case State::kData:
      if (byte != kTelnetIac) return true;
      state_ = State::kCommand;
      return false;
    case State::kCommand: return Command(byte);
    case State::kOption: state_ = State::kData; return false;
    case State::kSubnegotiation:
      if (byte == kTelnetIac) state_ = State::kSubnegotiationIac;
      return false;
    case State::kSubnegotiationIac:
      if (byte == kTelnetSe) {
        state_ = State::kData;
      } else if (byte == kTelnetIac) {
        state_ = State::kSubnegotiation;  // a 255 inside the subnegotiation
      } else {
        // A subnegotiation cut short by another command ends there, so a
        // broken client cannot swallow the rest of the call.
        return Command(byte);
      }
      return false;
  }
  return false;
}

bool TelnetFilter::Command(unsigned char byte) {
  state_ = State::kData;
  if (byte == kTelnetIac) return true;
  if (byte == kTelnetSb) {
    state_ = State::kSubnegotiation;
  } else if (byte >= kTelnetWill && byte <= kTelnetDont) {
    state_ = State::kOption;
  }
  return false;
}

std::string TelnetFilter::Take(std::string_view bytes) {
  std::string data;
  for (unsigned char c : bytes) {
    if (Keep(c)) data += static_cast<char>(c);
  }
  return data;
}

std::string TelnetEscape(std::string_view text) {
  std::string framed;
  framed.reserve(text.size());
  for (char c : text) {
    framed += c;
    if (static_cast<unsigned char>(c) == kTelnetIac) framed += c;
  }
  return framed;
}

// The descriptor flags (close-on-exec) belong to this process alone and are
// given back at the end; the file status flags are left as the host set them.
InheritedSocket::InheritedSocket(int fd, const LineFormat& format, SocketFraming framing)
    : LineDevice(fd),
      saved_descriptor_flags_(fcntl(fd, F_GETFD)),
      xon_xoff_(UsesXonXoff(format.handshake)),
      telnet_framing_(framing == SocketFraming::kTelnet) {
  if (saved_descriptor_flags_ < 0) {
    Fail("cannot use descriptor " + std::to_string(fd) + " as the line: " +
         std::strerror(errno));
  }
  fcntl(fd_, F_SETFD, saved_descriptor_flags_ | FD_CLOEXEC);
  RememberCrashHangUp(fd_, CrashHangUpWay::kShutDown);
}

ssize_t InheritedSocket::Read(unsigned char* buffer, std::size_t size) {
  return recv(fd_, buffer, size, MSG_DONTWAIT);
}

// A peer that has gone gives EPIPE here instead of a SIGPIPE.
ssize_t InheritedSocket::Write(std::string_view bytes) {
  return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Telnet framing comes out first, so that an XON or XOFF inside a
// subnegotiation is no flow control; XON and XOFF then resume or pause the
// output, as a terminal's kernel driver does itself.
void InheritedSocket::TakeIn(const unsigned char* bytes, std::size_t count, std::string& data) {
  for (std::size_t i = 0; i < count; ++i) {
    unsigned char c = bytes[i];
    if (telnet_framing_ && !telnet_.Keep(c)) continue;
    if (xon_xoff_ && (c == kXon || c == kXoff)) {
      paused_ = c == kXoff;
    } else {
      data += static_cast<char>(c);
    }
  }
}

void InheritedSocket::Queue(std::string_view text, ByteQueue& out) {
  if (!telnet_framing_ || text.find(static_cast<char>(kTelnetIac)) == std::string_view::npos) {
    out.Append(text);
  } else {
    out.Append(TelnetEscape(text));
  }
}

short InheritedSocket::HangUpEvents() const { return POLLRDHUP; }

Carrier InheritedSocket::CarrierState() {
  return HungUp() || PolledHangUp(fd_, POLLRDHUP) ? Carrier::kGone : Carrier::kPresent;
}

// Ends the connection both ways; the peer reads the end of the stream.
bool InheritedSocket::EndCall() {
  shutdown(fd_, SHUT_RDWR);
  return true;
}

// The host's socket stays open for the host unless the door hung it up.
void InheritedSocket::Close(bool output_stuck) {
  (void)output_stuck;
  ForgetCrashHangUp(fd_);
  if (HungUp()) {
    close(fd_);
    return;
  }
  fcntl(fd_, F_SETFD, saved_descriptor_flags_);
}

}  // namespace platform
