// Word wrap of the line input editor: when a key meets a full line, the last
// word moves to the next line through preset, and the colour in force with it.

#include <algorithm>
#include <cstddef>
#include <string>

#include "format1/input_editor.h"
#include "platform/base/failure.h"

namespace door::input {
namespace {

// Puts the colour of the last colour code in front of preset, so the next
// line goes on in it.
void CarryColor(FieldCall& call) {
  if (!call.ColorCodesAllowed() || call.colors.empty()) return;
  std::string code(1, kTilde);
  code += call.colors.back();
  call.preset.insert(0, code);
}

// Moves the last `count` characters of result and the key into preset, and
// takes the word off the screen; colour-code characters count as characters.
void CarryWord(FieldCall& call, const std::string& key, int count) {
  for (int i = 0; i < count; ++i) Show(call.door, kEraseLeftCode);
  std::string& line = call.result;
  call.preset = line.substr(line.size() - static_cast<std::size_t>(count));
  call.preset += key;
  int keep = call.maximum + call.code_width - count;
  if (keep < 0) platform::Fail("word-wrap cut out of range");
  line.resize(std::min(line.size(), static_cast<std::size_t>(keep)));
}

}  // namespace

// A blank ends the line by itself; otherwise the word after the last blank
// is carried over when it is shorter than the wrap limit. A line without a
// blank, or with a word at or above the limit, ends without carry-over and
// the key is lost.
KeyOutcome WrapFullLine(FieldCall& call, const std::string& key) {
  if (key.size() == 1 && key[0] == kBlank) {
    CarryColor(call);
    return KeyOutcome::kReturn;
  }
  std::size_t blank = call.result.rfind(kBlank);
  if (blank == std::string::npos) return KeyOutcome::kReturn;
  int count = static_cast<int>(call.result.size() - blank - 1);
  if (count == 0) {
    call.preset = key;
  } else if (count < call.wrap_limit) {
    CarryWord(call, key, count);
  } else {
    return KeyOutcome::kReturn;
  }
  // A carried word that holds a colour code brings its own colour.
  if (call.preset.find(kTilde) == std::string::npos) CarryColor(call);
  return KeyOutcome::kReturn;
}

}  // namespace door::input
