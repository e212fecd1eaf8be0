#pragma once

// A pseudo-terminal with the door's 25 by 80 window, for the tests of the
// operator's terminal and its display: the slave side plays the door's own
// terminal, the test types and reads on the master side.

#include <termios.h>

#include <string>
#include <string_view>

namespace test_support {

// What `fd` has to read now: waits at most `first_ms` for the first byte, and
// after each read at most `between_ms` for more.
std::string ReadAvailable(int fd, int first_ms, int between_ms);

class PseudoTerminal {
 public:
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // Writes `keys` to the master, as typed at the terminal.
  void Type(std::string_view keys) const;
  // Output of the door's terminal, waiting up to `ms` for the first byte and
  // a little for each piece after it.
  std::string Shown(int ms) const;
  termios Settings() const;

  int master = -1;
  int slave = -1;
};

}  // namespace test_support
