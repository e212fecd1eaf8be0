// The line's settings, speeds, name and Enter, as plain code over data.

#include "platform/line/line_settings.h"

#include <array>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <utility>

namespace platform {
namespace {

constexpr std::int16_t kHandshakeNone = 0;
constexpr std::int16_t kHandshakeXonXoff = 1;
constexpr std::int16_t kHandshakeRtsCts = 2;
constexpr std::int16_t kParityOdd = 1;
constexpr std::int16_t kParityEven = 2;

constexpr unsigned char kCr = 13;
constexpr unsigned char kLf = 10;
constexpr unsigned char kNul = 0;

struct Speed {
  std::int32_t baud;
  speed_t code;
};
constexpr std::array<Speed, 17> kSpeeds{{
    {50, B50},       {75, B75},       {110, B110},     {134, B134},     {150, B150},
    {200, B200},     {300, B300},     {600, B600},     {1200, B1200},   {1800, B1800},
    {2400, B2400},   {4800, B4800},   {9600, B9600},   {19200, B19200}, {38400, B38400},
    {57600, B57600}, {115200, B115200},
}};

// The character size flag for a number of data bits; 8 unless 5 to 7.
tcflag_t CharSize(std::int16_t data_bits) {
  switch (data_bits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
  }
}

// The parity flags for the parity selector; none for anything but odd or even.
tcflag_t ParityFlags(std::int16_t parity) {
  if (parity == kParityOdd) return PARENB | PARODD;
  if (parity == kParityEven) return PARENB;
  return 0;
}

}  // namespace

bool UsesXonXoff(std::int16_t handshake) {
  return handshake != kHandshakeNone && handshake != kHandshakeRtsCts;
}

bool UsesRtsCts(std::int16_t handshake) {
  return handshake != kHandshakeNone && handshake != kHandshakeXonXoff;
}

speed_t NearestSpeed(std::int32_t baud) {
  const Speed* best = &kSpeeds.front();
  for (const Speed& speed : kSpeeds) {
    // Differences in 64 bits: a baud near the 32-bit limits must not overflow.
    auto distance = std::llabs(static_cast<long long>(baud) - speed.baud);
    if (distance < std::llabs(static_cast<long long>(baud) - best->baud)) best = &speed;
  }
  return best->code;
}

termios LineTermios(const termios& found, const LineFormat& format) {
  termios t = found;
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                 IXANY | INPCK | IUCLC | IMAXBEL);
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~CRTSCTS;
  t.c_cflag |= CREAD | CLOCAL;
  if (format.baud != 0) {
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    t.c_cflag |= CharSize(format.data_bits) | ParityFlags(format.parity);
    speed_t speed = NearestSpeed(format.baud);
    cfsetospeed(&t, speed);
    cfsetispeed(&t, speed);
  }
  // One byte per read: with VMIN 0 a non-blocking read of an idle tty
  // returns 0, which would look like a hang-up.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (UsesXonXoff(format.handshake)) {
    t.c_iflag |= IXON | IXOFF;
    t.c_cc[VSTART] = kXon;
    t.c_cc[VSTOP] = kXoff;
  }
  if (UsesRtsCts(format.handshake)) t.c_cflag |= CRTSCTS;
  return t;
}

// The caller reads it on the completion screen: where the line is (a device
// path, a descriptor) is the board's business, not the caller's.
std::string DescribeLine(LineKind kind) {
  std::string text = "Linux line driver 1.0: ";
  switch (kind) {
    case LineKind::kNone: return text + "no line";
    case LineKind::kSerialDevice: return text + "serial device";
    case LineKind::kPseudoTerminal: return text + "pseudo-terminal";
    case LineKind::kSocket: return text + "socket";
  }
  return text;
}

bool EnterFold::Keep(unsigned char byte) {
  bool keep = !(after_cr_ && (byte == kLf || byte == kNul));
  after_cr_ = keep && byte == kCr;
  return keep;
}

int InheritedDescriptor(std::string_view link_target) {
  if (link_target == "/dev/stdin") return 0;
  for (std::string_view prefix : {"/proc/self/fd/", "/dev/fd/"}) {
    if (!link_target.starts_with(prefix)) continue;
    std::string_view digits = link_target.substr(prefix.size());
    int fd = -1;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), fd);
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty() ||
        fd < 0) {
      return -1;
    }
    return fd;
  }
  return -1;
}

}  // namespace platform
