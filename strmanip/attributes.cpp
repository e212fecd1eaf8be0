// Packing a colour pair into a PC text attribute and back.

#include "strmanip/attributes.h"

namespace door {
namespace {

inline constexpr int kSteadyFgMask = 15;
inline constexpr int kBgMask = 112;
inline constexpr int kBgShift = 16;
inline constexpr int kBlinkBit = 128;
inline constexpr int kBlinkFgOffset = 16;
inline constexpr int kMaxSteadyFg = 15;

}  // namespace

// Packs a colour pair into an attribute byte.
std::int16_t AttrByte(std::int16_t fg, std::int16_t bg) {
  int f = fg;
  int blink = 0;
  if (f > kMaxSteadyFg) {
    f -= kBlinkFgOffset;
    blink = kBlinkBit;
  }
  // Computed in int, where it cannot overflow, then wrapped to 16 bits on
  // purpose (well defined since C++20), as 16-bit arithmetic would wrap it.
  int attr = kBgShift * bg + blink + f;
  return static_cast<std::int16_t>(attr);
}

// Unpacks an attribute byte into a colour pair.
void AttrColors(std::int16_t attr, std::int16_t& fg, std::int16_t& bg) {
  int f = attr & kSteadyFgMask;
  int b = (attr & kBgMask) / kBgShift;
  if ((attr & kBlinkBit) != 0) f += kBlinkFgOffset;
  fg = static_cast<std::int16_t>(f);
  bg = static_cast<std::int16_t>(b);
}

}  // namespace door
