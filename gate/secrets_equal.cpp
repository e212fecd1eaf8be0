// SecretsEqual: a comparison whose time depends only on the two lengths.

#include "gate/secrets_equal.h"

#include <algorithm>
#include <cstddef>

namespace gate {

// Every byte position of the longer text is visited and the differences are
// only collected, never branched on, until the end.
bool SecretsEqual(std::string_view typed, std::string_view configured) {
  std::size_t length = std::max(typed.size(), configured.size());
  unsigned difference = typed.size() == configured.size() ? 0U : 1U;
  for (std::size_t i = 0; i < length; ++i) {
    unsigned a = i < typed.size() ? static_cast<unsigned char>(typed[i]) : 0U;
    unsigned b = i < configured.size() ? static_cast<unsigned char>(configured[i]) : 0U;
    difference |= a ^ b;
  }
  return difference == 0;
}

}  // namespace gate
