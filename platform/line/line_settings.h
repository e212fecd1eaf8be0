#pragma once

// Plain code over data for the caller's line: the terminal settings the line
// runs with, the speed table, the text that names the line, the reading of a
// dosdevices link that hands over an inherited descriptor, and Enter as it is
// received.

#include <termios.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

inline constexpr unsigned char kXon = 17;
inline constexpr unsigned char kXoff = 19;

// What OpenPort was asked for.
struct LineFormat {
  std::int16_t data_bits = 8;
  std::int16_t parity = 0;     // 0 none, 1 odd, 2 even
  std::int32_t baud = 0;       // 0 leaves speed and format as found
  std::int16_t handshake = 0;  // 0 none, 1 XON/XOFF, 2 RTS/CTS, other both
};

// True when the handshake selector asks for XON/XOFF.
bool UsesXonXoff(std::int16_t handshake);
// True when the handshake selector asks for RTS/CTS.
bool UsesRtsCts(std::int16_t handshake);

// The standard speed nearest to `baud`, at most 115200.
speed_t NearestSpeed(std::int32_t baud);

// The settings `found` becomes while the door holds the line: raw 8-bit
// input and output, one byte per read, the receiver on and modem status
// ignored by the kernel, the format and speed when `format.baud` is not 0,
// and the requested flow control.
termios LineTermios(const termios& found, const LineFormat& format);

// The kinds of line the driver runs.
enum class LineKind { kNone, kSerialDevice, kPseudoTerminal, kSocket };

// One line of plain text naming this driver and the kind of line.
std::string DescribeLine(LineKind kind);

// Enter as a telnet client sends it, and as a host that relays a caller to a
// pseudo-terminal passes it on: CR followed by LF or NUL. Tells, byte by byte
// as they arrive, which bytes the door keeps: the LF or NUL right after a
// kept CR is dropped, so Enter reaches the door as the one key a modem
// caller's terminal sends, and no stray LF answers the next question. A lone
// CR and a CR followed by any other byte stay as they are.
class EnterFold {
 public:
  bool Keep(unsigned char byte);

 private:
  bool after_cr_ = false;
};

// The descriptor a link target such as "/proc/self/fd/5", "/dev/fd/5" or
// "/dev/stdin" names, or -1 when it names none.
int InheritedDescriptor(std::string_view link_target);

}  // namespace platform
