// NumText over the standard library's number text.

#include "strmanip/num_text.h"

namespace door {

// Unlike the platform's number text there is no blank for the sign of a
// positive number, so the result can go straight into an escape sequence.
std::string NumText(std::int16_t n) { return std::to_string(n); }

}  // namespace door
