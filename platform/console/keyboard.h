#pragma once

// The local keyboard as the door reads it, and the keyboard of a headless
// console.

#include <string>

namespace platform {

// The operator's keyboard, read without waiting. A key is empty (none), one
// character, or NUL followed by the PC scan code of an extended key.
class Keyboard {
 public:
  virtual ~Keyboard() = default;
  virtual std::string ReadKey() = 0;
  // Descriptor to poll for keys, or -1 when the keyboard has none.
  virtual int Descriptor() const { return -1; }
  // Seconds until a half-read escape sequence times out into a lone ESC,
  // or a negative value when nothing is pending.
  virtual double SecondsUntilTimeout() const { return -1; }
};

// A keyboard that never has a key (headless console).
class NoKeyboard : public Keyboard {
 public:
  std::string ReadKey() override { return {}; }
};

}  // namespace platform
