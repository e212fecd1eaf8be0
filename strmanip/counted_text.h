#pragma once

// Length-prefixed text fields, for a door reading records that store their
// texts so.

#include <string>
#include <string_view>

namespace door {

// The text of a length-prefixed field: the first byte gives the length L
// (0-255), the result is the next L characters, or as many as there are.
// An empty field (no length byte) is a run-time failure.
std::string CountedText(std::string_view field);

}  // namespace door
