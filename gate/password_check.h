#pragma once

#include <string_view>

namespace gate {

// True when the typed password fits the configured one. A configured password
// shaped like a crypt(3) hash ("$", a method name of lower-case letters and
// digits, "$", ...) is always a hash: the typed text is hashed with it as the
// setting and must give it back exactly. Only yescrypt ("$y$"), SHA-512
// ("$6$"), SHA-256 ("$5$") and bcrypt ("$2b$", "$2y$") hashes are taken; a
// hash of any other method, and any hash the library refuses, never matches,
// not even when typed as it stands. Every other configured password, one that
// merely starts with "$" included, is compared in the clear. Both comparisons
// take a time that does not depend on where the texts differ.
bool PasswordMatches(std::string_view typed, std::string_view configured);

}  // namespace gate
