#pragma once

#include <termios.h>

namespace platform {

// Remembers the settings a terminal had before the door changed them, so that
// every way out (normal end, the quiet error ending, a signal, a crash) can put
// them back. Restoring is async-signal-safe and harmless to repeat.
void RememberTerminal(int fd, const termios& saved);
// Drops `fd` from the list (after it was restored and closed by its owner).
void ForgetTerminal(int fd);
// Puts every remembered terminal back as it was; safe inside a signal handler.
void RestoreTerminals();

}  // namespace platform
