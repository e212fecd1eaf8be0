#pragma once

// The glyphs of the PC character set, for drawing the local screen on a UTF-8
// terminal.

#include <string_view>

namespace platform {

// The UTF-8 text of the glyph a PC screen shows for a code page 437 byte.
// Every byte has one, so no byte is ever passed on to a terminal raw.
std::string_view Cp437Glyph(unsigned char byte);

}  // namespace platform
