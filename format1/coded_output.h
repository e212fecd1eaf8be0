#pragma once

// What one call of PrintCoded works with, shared by the element loop
// (print_coded.cpp) and the element handlers (coded_elements.cpp).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "format1/door.h"
#include "format1/fixed_texts.h"
#include "platform/console/console.h"

namespace door {

// Appends AnsiColor(door, fg, bg) to `out`, without a text of its own.
void AppendAnsiColor(std::string& out, const Door& door, std::int16_t fg, std::int16_t bg);

}  // namespace door

namespace door::coded {

// The state of one PrintCoded call. The caller's bytes of a run of elements
// are collected here and sent in one piece, before any wait and at the end,
// so a screen of text is one write to the line and not one per character.
class CodedCall {
 public:
  // Stores the step texts, makes Direction valid and fixes, for the whole
  // call, whether the caller's side is translated and which clear text it gets.
  explicit CodedCall(Door& door);

  Door& door() { return door_; }
  platform::Console& console() { return door_.io.console; }

  // Local output is made only while LocalScreen is on; colour changes also
  // need LocalColor.
  bool local() const { return local_; }
  bool local_color() const { return local_color_; }

  // Adds bytes for the caller when translated output reaches the caller.
  void Remote(std::string_view bytes) {
    if (remote_on_) remote_.append(bytes);
  }
  // Adds bytes for the caller that only an ANSI terminal gets.
  void RemoteAnsi(std::string_view bytes);
  // Adds the ANSI colour sequence of a colour pair, as RemoteAnsi of
  // AnsiColor would.
  void RemoteColor(std::int16_t fg, std::int16_t bg);
  std::string_view clear_text() const { return clear_text_; }

  // How many characters at the start of `rest` are plain characters that
  // can go to both screens as one run: none unless the writing direction is
  // left to right (no step text, no cursor step) and no "~~" waits for its
  // character.
  std::size_t PlainRunLength(std::string_view rest) const;

  // Makes room for the caller's bytes of a coded text of `coded_size`
  // characters, so that collecting them seldom moves them.
  void Reserve(std::size_t coded_size);
  // Hands the collected bytes to the line.
  void Flush();

  // The writing direction in use and its stored step text; a Direction
  // outside 1-8 is a run-time failure.
  const WritingDirection& direction() const;
  const std::string& step_text() const;

  bool pending_tilde = false;
  std::int16_t selection = 0;

 private:
  Door& door_;
  bool remote_on_;
  bool ansi_;
  bool local_;
  bool local_color_;
  std::string_view clear_text_;
  std::string remote_;

  std::size_t DirectionIndex() const;
};

// Each handler gets the working text from the first character of its element
// and returns how many characters the element used, or kDropped when the text
// ended inside the code: the code is dropped and the call ends normally. (A
// plain count rather than an optional: every element uses at least one
// character, and a count comes back in a register.)
using Used = std::size_t;
inline constexpr Used kDropped = 0;

Used PlainCharacter(CodedCall& call, std::string_view rest);
// A run of plain characters as PlainRunLength measured it: the same bytes on
// both screens as PlainCharacter gives them one at a time.
void PlainRun(CodedCall& call, std::string_view run);
Used TildeCode(CodedCall& call, std::string_view rest);
Used GraveCode(CodedCall& call, std::string_view rest);

}  // namespace door::coded
