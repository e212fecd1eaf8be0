#pragma once

// Turning the bytes an operator's terminal sends into PC keys, as plain code
// that never waits.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// How the bytes at the front of the terminal's input matched.
enum class Match {
  Complete,  // one key, covering `used` bytes
  Partial,   // the start of a key sequence: more bytes are needed (or the quiet time)
  None,      // an escape sequence that is no key: drop `used` bytes
};

struct KeyMatch {
  Match match = Match::Partial;
  // The key as a PC keyboard gives it: one character, or NUL and the scan
  // code of an extended key. Empty unless Complete.
  std::string key;
  std::size_t used = 0;
};

// Decodes the first key of `bytes` from a terminal, never waiting for more:
// - printable and control characters are themselves, but DEL (the Backspace
//   key) is 8, LF is 13 like Enter, and NUL (Ctrl-@) is NUL and scan code 3
//   as on a PC, so a lone NUL is never mistaken for the start of an
//   extended key;
// - function, cursor and editing keys are NUL and their PC scan code;
// - ESC followed by a byte that begins no sequence is the ESC key alone;
// - any other complete CSI or SS3 sequence (a modified key, a report) is
//   dropped whole rather than let through as keys;
// - bytes from 128 up pass as single bytes: the console is code page 437,
//   so a UTF-8 character typed on a modern terminal arrives as its bytes.
// Empty input is Partial with nothing used.
KeyMatch DecodeKey(std::string_view bytes);

}  // namespace platform
