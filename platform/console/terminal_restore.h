#pragma once

// Putting the terminals the door changed back on every way out, crash
// handlers included.

#include <termios.h>

#include <string_view>

namespace platform {

// Remembers the settings a terminal had before the door changed them, so that
// every way out (normal end, the quiet error ending, a signal, a crash) can put
// them back. Restoring is async-signal-safe and harmless to repeat; a
// terminal remembered again is rewritten so that a crash meanwhile restores
// either the old settings or the new, never a mix.
void RememberTerminal(int fd, const termios& saved);
// Drops `fd` from the list (after it was restored and closed by its owner).
void ForgetTerminal(int fd);
// Remembers bytes that put a drawn-on terminal's colours, cursor and wrapping
// back (at most 63 of them); RestoreTerminals writes them to `fd`. An fd of -1
// forgets them (the display finished cleanly).
void RememberResetOutput(int fd, std::string_view bytes);
// Puts every remembered terminal back as it was; safe inside a signal handler.
void RestoreTerminals();

}  // namespace platform
