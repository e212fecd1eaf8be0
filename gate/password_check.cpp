#include "gate/password_check.h"

#include <crypt.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "gate/secrets_equal.h"

namespace gate {
namespace {

constexpr char kHashMark = '$';
// libcrypt's failure tokens begin with "*"; no hash ever does.
constexpr char kFailureMark = '*';
constexpr std::array<std::string_view, 5> kHashPrefixes = {"$y$", "$6$", "$5$", "$2b$",
                                                           "$2y$"};

// True when the item has the shape of a crypt(3) hash: "$", a method name of
// lower-case letters and digits, and another "$". Such an item is never a
// clear password; any other item, one starting with "$" included, is.
bool LooksLikeHash(std::string_view item) {
  if (item.size() < 3 || item[0] != kHashMark) return false;
  std::size_t end = item.find(kHashMark, 1);
  if (end == std::string_view::npos || end == 1) return false;
  std::string_view method = item.substr(1, end - 1);
  return std::all_of(method.begin(), method.end(), [](char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
  });
}

// True when the hash names one of the methods the gate takes.
bool AcceptedMethod(std::string_view hash) {
  return std::any_of(kHashPrefixes.begin(), kHashPrefixes.end(),
                     [hash](std::string_view prefix) { return hash.starts_with(prefix); });
}

// Overwrites a buffer that held a secret, in a way the compiler keeps.
void Wipe(void* data, std::size_t size) { explicit_bzero(data, size); }

// Hashes the typed text with the configured hash as the setting; a match is
// the configured hash given back byte for byte.
bool HashMatches(std::string_view typed, std::string_view hash) {
  // libcrypt reads C strings: a zero byte would cut the typed text short and
  // let a longer answer pass for its beginning.
  if (typed.find('\0') != std::string_view::npos || hash.find('\0') != std::string_view::npos) {
    return false;
  }
  std::string phrase(typed);
  std::string setting(hash);
  // About 32 KiB, too big for a small stack; value-initialised, so zeroed as
  // libcrypt wants it before first use.
  auto data = std::make_unique<crypt_data>();
  const char* hashed = crypt_rn(phrase.c_str(), setting.c_str(), data.get(),
                                static_cast<int>(sizeof(crypt_data)));
  bool matches = hashed != nullptr && hashed[0] != kFailureMark && SecretsEqual(hashed, hash);
  Wipe(data.get(), sizeof(crypt_data));
  Wipe(phrase.data(), phrase.size());
  return matches;
}

}  // namespace

// An item shaped like a hash is never compared in the clear, so a hash of an
// unknown method, or one the library refuses, cannot be typed verbatim to get in.
bool PasswordMatches(std::string_view typed, std::string_view configured) {
  if (LooksLikeHash(configured)) {
    return AcceptedMethod(configured) && HashMatches(typed, configured);
  }
  return SecretsEqual(typed, configured);
}

}  // namespace gate
