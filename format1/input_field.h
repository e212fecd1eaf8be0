#pragma once

// The door's line input: one line typed at either keyboard, edited and echoed
// on both screens.

#include <cstdint>
#include <string>

#include "format1/door.h"

namespace door {

// Reads one line typed at either keyboard, echoing through PrintCoded, with
// masking, backspace, tab, minimum and maximum, colour codes and word wrap.
void InputField(Door& door, std::string& result, std::int16_t terminator,
                std::int16_t maximum, std::int16_t minimum, std::string& preset);

}  // namespace door
