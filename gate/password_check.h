#pragma once

#include <string_view>

namespace gate {

// True when the typed password fits the configured one. A configured password
// that begins with "$" is always a crypt(3) hash: the typed text is hashed
// with it as the setting and must give it back exactly. Only yescrypt ("$y$"),
// SHA-512 ("$6$"), SHA-256 ("$5$") and bcrypt ("$2b$", "$2y$") hashes are
// taken; any other "$" item, and any hash the library refuses, never matches,
// not even when typed as it stands. A configured password without the "$" is
// compared in the clear. Both comparisons take a time that does not depend on
// where the texts differ.
bool PasswordMatches(std::string_view typed, std::string_view configured);

}  // namespace gate
