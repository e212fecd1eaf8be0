// Checking a typed password against SECURE.DAT's item, in the clear or as a
// crypt(3) hash, and making new hashes.

#include "gate/password_check.h"

#include <crypt.h>
#include <string.h>

#include <memory>
#include <string>

#include "gate/secrets_equal.h"
#include "platform/base/wipe.h"

namespace gate {
namespace {

constexpr char kHashMark = '$';
// libcrypt's failure tokens begin with "*"; no hash ever does.
constexpr char kFailureMark = '*';
// Any text serves to try a hash's setting; only the shape of the result counts.
constexpr const char* kTrialPhrase = "trial phrase";

// Overwrites a buffer that held a secret, in a way the compiler keeps.
void Wipe(void* data, std::size_t size) { explicit_bzero(data, size); }

// libcrypt's work area: about 32 KiB, too big for a small stack; zeroed
// before first use as libcrypt wants it, and wiped again when it goes.
class CryptData {
 public:
  CryptData() : data_(std::make_unique<crypt_data>()) {}
  ~CryptData() { Wipe(data_.get(), sizeof(crypt_data)); }
  CryptData(const CryptData&) = delete;
  CryptData& operator=(const CryptData&) = delete;
  crypt_data* Get() { return data_.get(); }

 private:
  std::unique_ptr<crypt_data> data_;
};

// `phrase` hashed with `setting`, or empty when libcrypt refuses. Both are
// C strings for libcrypt, so a zero byte in either is refused here: it would
// cut the text short and let a longer answer pass for its beginning. The
// copies handed to libcrypt are wiped, and its work area with the hash in
// it; the caller wipes the result once it is compared.
std::string Hash(std::string_view phrase, std::string_view setting) {
  if (phrase.find('\0') != std::string_view::npos || setting.find('\0') != std::string_view::npos) {
    return {};
  }
  std::string phrase_copy(phrase);
  platform::WipeOnExit phrase_wipe(phrase_copy);
  std::string setting_copy(setting);
  platform::WipeOnExit setting_wipe(setting_copy);
  CryptData data;
  const char* hashed = crypt_rn(phrase_copy.c_str(), setting_copy.c_str(), data.Get(),
                                static_cast<int>(sizeof(crypt_data)));
  return hashed != nullptr && hashed[0] != kFailureMark ? hashed : "";
}

// The setting part of a hash: everything up to its last "$".
std::string_view SettingOf(std::string_view hash) {
  std::size_t last = hash.rfind(kHashMark);
  return last == std::string_view::npos ? std::string_view() : hash.substr(0, last);
}

}  // namespace

PasswordItem PasswordItemFromSaltCheck(std::string_view item, int salt_check) {
  if (item.empty() || item.front() != kHashMark) return PasswordItem::kClear;
  switch (salt_check) {
    case CRYPT_SALT_OK:
    case CRYPT_SALT_METHOD_LEGACY:
    case CRYPT_SALT_TOO_CHEAP: return PasswordItem::kHash;
    case CRYPT_SALT_METHOD_DISABLED: return PasswordItem::kDisabledHash;
    default: return PasswordItem::kClear;
  }
}

PasswordItem ClassifyPasswordItem(std::string_view item) {
  // The item may be a password in clear, so its copy is wiped.
  std::string text(item);
  int salt_check = crypt_checksalt(text.c_str());
  Wipe(text.data(), text.size());
  return PasswordItemFromSaltCheck(item, salt_check);
}

bool PasswordMatches(std::string_view typed, std::string_view configured) {
  switch (ClassifyPasswordItem(configured)) {
    case PasswordItem::kHash: {
      std::string hashed = Hash(typed, configured);
      platform::WipeOnExit hashed_wipe(hashed);
      return !hashed.empty() && SecretsEqual(hashed, configured);
    }
    case PasswordItem::kDisabledHash: return false;
    case PasswordItem::kClear: break;
  }
  return SecretsEqual(typed, configured);
}

bool HashCanMatch(std::string_view hash) {
  std::string trial = Hash(kTrialPhrase, hash);
  return !trial.empty() && trial.size() == hash.size() && SettingOf(trial) == SettingOf(hash);
}

// A null prefix asks libcrypt for the method this system prefers, at its
// default cost, with random bytes of its own.
std::string MakePasswordHash(std::string_view password) {
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  if (crypt_gensalt_rn(nullptr, 0, nullptr, 0, setting, sizeof setting) == nullptr) return {};
  return Hash(password, setting);
}

}  // namespace gate
