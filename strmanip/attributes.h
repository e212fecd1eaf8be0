#pragma once

// PC text attributes and the colour pairs they hold, for a door that keeps
// colours as attribute bytes.

#include <cstdint>

namespace door {

// The PC text attribute of a colour pair: 16 x bg + 128 when fg blinks
// (16-31) + the steady foreground. Nothing is range-checked: values outside
// fg 0-31, bg 0-7 spill into other bits, wrapping as 16-bit arithmetic does.
std::int16_t AttrByte(std::int16_t fg, std::int16_t bg);

// The colour pair of a PC text attribute: fg 0-15 (16-31 when bit 7 is set)
// and bg 0-7. Bits above bit 7 are ignored.
void AttrColors(std::int16_t attr, std::int16_t& fg, std::int16_t& bg);

}  // namespace door
