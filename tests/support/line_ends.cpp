// Line ends as a relaying host passes them on (line_ends.h).

#include "support/line_ends.h"

namespace test_support {

std::string WithCrBeforeLf(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace test_support
