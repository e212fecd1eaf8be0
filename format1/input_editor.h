#pragma once

// What one call of InputField works with, shared by the poll loop
// (input_field.cpp), the key rules (input_keys.cpp) and the word wrap
// (word_wrap.cpp).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "format1/door.h"

namespace door::input {

inline constexpr char kBlank = ' ';

// Codes of coded text that the editor shows.
inline constexpr std::string_view kBellCode = "`M";
inline constexpr std::string_view kEraseLeftCode = "~{";
inline constexpr std::string_view kDefaultColorCode = "~7";
inline constexpr std::string_view kMaskEcho = "*";

// The state of one InputField call; nothing of it outlives the call except
// what it writes into result and preset.
struct FieldCall {
  FieldCall(Door& d, std::string& line, std::string& carry, std::int16_t end_key,
            std::int16_t max_length, std::int16_t min_length)
      : door(d),
        result(line),
        preset(carry),
        terminator(end_key),
        maximum(max_length),
        minimum(min_length) {}

  Door& door;
  std::string& result;
  std::string& preset;
  int terminator;
  int maximum;
  int minimum;

  bool mask = false;
  bool wrap = false;
  // Characters of result that belong to colour codes, two per code. It can
  // leave the range of a 16-bit counter only with a malformed preset, so it
  // is kept in an int.
  int code_width = 0;
  // The digit of each colour code in result, in order of entry.
  std::string colors;
  bool tilde_pending = false;
  int wrap_limit = 0;

  // Length of result without the colour-code characters.
  int VisibleLength() const { return static_cast<int>(result.size()) - code_width; }
  bool ColorCodesAllowed() const { return (door.InputFlags & kInputColorCodes) != 0; }
};

// Whether a key ended the call or the poll goes on.
enum class KeyOutcome { kNextPass, kReturn };

// Shows coded text on both screens, with no line end.
void Show(Door& door, std::string_view text);

// Handles a key (one character, or NUL and a scan code) by the first key rule
// that matches it.
KeyOutcome HandleKey(FieldCall& call, std::string key);

// Ends a full line in word-wrap mode: carries the last word over into preset
// when it is short enough, and the colour in force with it.
KeyOutcome WrapFullLine(FieldCall& call, const std::string& key);

}  // namespace door::input
