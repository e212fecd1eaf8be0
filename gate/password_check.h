#pragma once

// SECURE.DAT's password item as this system's libcrypt sees it, and the
// comparison of a typed password with it.

#include <string>
#include <string_view>

namespace gate {

// What the password item of SECURE.DAT is, as this system's libcrypt sees it.
enum class PasswordItem {
  kClear,         // a password compared as it stands
  kHash,          // a crypt(3) hash of a method libcrypt checks
  kDisabledHash,  // a hash of a method libcrypt knows but this system turned off
};

// How libcrypt's crypt_checksalt judged an item (its CRYPT_SALT_* value).
// Only an item that begins with "$" can be a hash: without it libcrypt takes
// nearly any text for an old DES setting, which no sysop means.
PasswordItem PasswordItemFromSaltCheck(std::string_view item, int salt_check);

// The password item as libcrypt sees it: "$" and a setting it accepts
// (also an old or a cheap method) is a hash, "$" and a method it has turned
// off is a disabled hash, and everything else (such as "$money$99") is a
// clear password.
PasswordItem ClassifyPasswordItem(std::string_view item);

// True when the typed password fits the configured one. A hash matches when
// the typed text, hashed with it as the setting, gives it back exactly; a
// disabled hash matches nothing, not even when typed as it stands; a clear
// password must be typed as it stands. Both comparisons take a time that
// does not depend on where the texts differ, and every copy made of the
// typed password, of its hash and of the item is wiped before its memory
// is given back.
bool PasswordMatches(std::string_view typed, std::string_view configured);

// True when libcrypt can check `hash` at all: it accepts the setting, and
// hashing any text with it gives a hash of the same setting and length. A
// hash cut short, lengthened or spoilt fails, and no password matches it.
bool HashCanMatch(std::string_view hash);

// A new hash of `password` by the system's preferred method (yescrypt on
// Debian) with a fresh random salt; empty when libcrypt cannot make one.
std::string MakePasswordHash(std::string_view password);

}  // namespace gate
