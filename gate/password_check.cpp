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

// A "$" item is never compared in the clear, so a hash the library refuses
// cannot be typed verbatim to get in.
bool PasswordMatches(std::string_view typed, std::string_view configured) {
  if (configured.starts_with(kHashMark)) {
    return AcceptedMethod(configured) && HashMatches(typed, configured);
  }
  return SecretsEqual(typed, configured);
}

}  // namespace gate
