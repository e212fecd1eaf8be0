// The key rules of the line input editor, tried in a fixed order; the first
// that matches a key handles it.

#include <algorithm>
#include <string>
#include <string_view>

#include "format1/input_editor.h"
#include "platform/base/failure.h"
#include "platform/base/hex_digits.h"

namespace door::input {
namespace {

constexpr int kTabWidth = 8;
constexpr int kLastCharCode = 255;
// Keys from the blank to the tilde, in byte order, are typed text.
constexpr std::string_view kFirstTextKey = " ";
constexpr std::string_view kLastTextKey = "~";

// True when the key is the one character with code `code`.
bool IsKey(const std::string& key, int code) {
  return key.size() == 1 && static_cast<unsigned char>(key[0]) == code;
}

// The colour code of coded text for a colour 1-15, its digit in upper case.
std::string ColorCode(int color) {
  std::string code(1, kTilde);
  code += platform::kUpperHexDigits[static_cast<std::size_t>(color)];
  return code;
}

// True when result ends in a colour code: a tilde and a digit 1-15.
bool EndsInColorCode(const FieldCall& call) {
  const std::string& line = call.result;
  return line.size() >= 2 && call.ColorCodesAllowed() &&
         platform::HexDigitOrZero(line.back()) != 0 && line[line.size() - 2] == kTilde;
}

// Backspace: a colour code goes as a whole and the colour before it comes
// back (grey when none is left); any other character is erased on screen.
void Backspace(FieldCall& call) {
  std::string& line = call.result;
  if (line.empty()) {
    Show(call.door, kDefaultColorCode);
    return;
  }
  if (!EndsInColorCode(call)) {
    line.pop_back();
    Show(call.door, kEraseLeftCode);
    return;
  }
  line.resize(line.size() - 2);
  call.code_width -= 2;
  if (call.code_width == 0) {
    call.colors.clear();
    Show(call.door, kDefaultColorCode);
    return;
  }
  // The only entry stays: it is the colour that was in force before.
  if (call.colors.size() > 1) call.colors.pop_back();
  int previous = call.colors.empty() ? 0 : platform::HexDigitOrZero(call.colors.back());
  Show(call.door, previous != 0 ? ColorCode(previous) : std::string(kDefaultColorCode));
}

// Tab: up to eight blanks, but never past the maximum; the length counts
// colour-code characters, and the blanks show as blanks in a masked field.
void Tab(FieldCall& call) {
  int length = static_cast<int>(call.result.size());
  if (length >= call.maximum) return;
  std::string blanks(static_cast<std::size_t>(std::min(kTabWidth, call.maximum - length)), kBlank);
  call.result += blanks;
  Show(call.door, blanks);
}

// The terminator ends the line once it is long enough, colour codes counted,
// and leaves the colour in force in preset for the next line.
KeyOutcome Terminate(FieldCall& call) {
  if (static_cast<int>(call.result.size()) < call.minimum) {
    Show(call.door, kBellCode);
    return KeyOutcome::kNextPass;
  }
  if (call.ColorCodesAllowed() && !call.colors.empty()) {
    call.preset.assign(1, kTilde);
    call.preset += call.colors.back();
  }
  return KeyOutcome::kReturn;
}

// Typed text is the blank to the tilde and ESC; other control characters,
// DEL, bytes above 126 and extended keys are dropped without an echo.
bool IsIgnored(const std::string& key) {
  if (IsKey(key, static_cast<unsigned char>(kEscape))) return false;
  std::string_view k = key;
  return k < kFirstTextKey || k > kLastTextKey;
}

// After a tilde, a digit 1-15 becomes a colour code; it is counted before the
// room in the line is looked at, so a colour code fits a full line. Any other
// key goes on alone and the tilde is lost. True when a code was made.
bool CompleteColorCode(FieldCall& call, std::string& key) {
  if (!call.tilde_pending) return false;
  call.tilde_pending = false;
  if (!call.ColorCodesAllowed() || key.size() != 1 || platform::HexDigitOrZero(key[0]) == 0) {
    return false;
  }
  call.colors += key;
  key.insert(key.begin(), kTilde);
  call.code_width += 2;
  return true;
}

// Stores the key when the visible line has room, echoing "*" in a masked
// field; a full line rings the bell, or ends the call in word-wrap mode.
KeyOutcome Store(FieldCall& call, const std::string& key, bool made_color_code) {
  if (call.VisibleLength() < call.maximum) {
    if (call.result.size() + key.size() <= kMaxTextLength) {
      Show(call.door, call.mask ? kMaskEcho : std::string_view(key));
      call.result += key;
      return KeyOutcome::kNextPass;
    }
    // Colour codes take no room, so without this bound they could grow the
    // line past the longest text; at the bound the line counts as full and a
    // code that is not stored is not counted either.
    if (made_color_code) {
      call.code_width -= 2;
      call.colors.pop_back();
    }
  }
  if (!call.wrap) {
    Show(call.door, kBellCode);
    return KeyOutcome::kNextPass;
  }
  return WrapFullLine(call, key);
}

}  // namespace

// The rules are tried in a fixed order; those before the colour-code rule
// leave a pending tilde alone, so a tilde, a backspace and a digit still make
// a colour code.
KeyOutcome HandleKey(FieldCall& call, std::string key) {
  if (IsKey(key, static_cast<unsigned char>(kBackspace))) {
    Backspace(call);
    return KeyOutcome::kNextPass;
  }
  if (IsKey(key, static_cast<unsigned char>(kTab))) {
    Tab(call);
    return KeyOutcome::kNextPass;
  }
  if (call.terminator < 0 || call.terminator > kLastCharCode) {
    platform::Fail("terminator is no character code");
  }
  if (IsKey(key, call.terminator)) return Terminate(call);
  if (IsIgnored(key)) return KeyOutcome::kNextPass;
  // The grave accent starts codes of coded text, so it is never stored; as
  // the empty key it still takes a "*" in a masked field and meets a full line.
  if (IsKey(key, static_cast<unsigned char>(kGrave))) key.clear();
  if (IsKey(key, static_cast<unsigned char>(kTilde))) {
    call.tilde_pending = true;
    return KeyOutcome::kNextPass;
  }
  bool made_color_code = CompleteColorCode(call, key);
  return Store(call, key, made_color_code);
}

}  // namespace door::input
