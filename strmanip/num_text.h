#pragma once

// The bare decimal text of a 16-bit number, for escape sequences and other
// texts with no room for a sign's blank.

#include <cstdint>
#include <string>

namespace door {

// Decimal text of n: "-" in front when negative, nothing otherwise.
std::string NumText(std::int16_t n);

}  // namespace door
