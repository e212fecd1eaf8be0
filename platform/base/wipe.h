#pragma once

// Wiping texts that held a secret, so that no password or answer outlives its
// use in memory.

#include <string.h>

#include <string>

namespace platform {

// Overwrites all of a text's storage, up to its capacity, in a way the
// compiler keeps, and leaves it empty: for texts that held a secret.
inline void WipeText(std::string& text) noexcept {
  text.resize(text.capacity());
  explicit_bzero(text.data(), text.size());
  text.clear();
}

// Wipes a text when it goes, on every way out.
class WipeOnExit {
 public:
  explicit WipeOnExit(std::string& text) : text_(text) {}
  ~WipeOnExit() { WipeText(text_); }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  std::string& text_;
};

}  // namespace platform
