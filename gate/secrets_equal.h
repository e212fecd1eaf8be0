#pragma once

// Comparing a typed answer with a configured secret in a time that tells
// nothing of where they differ.

#include <string_view>

namespace gate {

// True when the typed text equals the configured secret byte for byte. The
// time taken depends only on the two lengths, never on where they differ, so
// a caller cannot find the secret one character at a time by timing answers.
bool SecretsEqual(std::string_view typed, std::string_view configured);

}  // namespace gate
