#pragma once

#include <cstdint>
#include <string>

namespace door {

// Decimal text of n: "-" in front when negative, nothing otherwise.
std::string NumText(std::int16_t n);

}  // namespace door
