#pragma once

// Line ends as a host that relays the door's pseudo-terminal passes them on:
// what the tests of such a host expect its caller to receive.

#include <string>
#include <string_view>

namespace test_support {

// `bytes` with a CR before each LF.
std::string WithCrBeforeLf(std::string_view bytes);

}  // namespace test_support
