#pragma once

// What every way out undoes, crash handlers included: the terminals the door
// changed are put back, and once a door has said that its caller must not go
// on unchallenged (the gate, from the moment it asks a flagged caller), the
// caller's line is hung up and the hang-up mark left for the host. The parts
// register here as they change things; everything a handler reads is a fixed
// table of plain data.

#include <sys/types.h>
#include <termios.h>

#include <filesystem>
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
// back (at most 63 of them); RestoreTerminals writes them to `fd` when it
// does not block (a fresh open of the terminal with O_NONBLOCK), and not at
// all to a descriptor that may: the operator's session may have stopped
// taking output. An fd of -1 forgets them (the display finished cleanly).
void RememberResetOutput(int fd, std::string_view bytes);
// Puts every remembered terminal back as it was; safe inside a signal handler.
// The reset bytes go out only as far as the terminal takes them at once.
void RestoreTerminals();

// How one descriptor is hung up.
enum class CrashHangUpWay {
  kDropDtr,    // a serial device: DTR cleared
  kZeroSpeed,  // a pseudo-terminal: its settings written with output speed B0
  kShutDown,   // a socket: shut down both ways
};

// Remembers `fd` for the crash hang-up; for kZeroSpeed, `settings` are the
// settings to write (the line's restored settings with speed B0). At most a
// few descriptors are kept; registering one again replaces its entry.
void RememberCrashHangUp(int fd, CrashHangUpWay way, const termios* settings = nullptr);
// Drops `fd` from the table, before its owner closes it.
void ForgetCrashHangUp(int fd);
// The file the crash hang-up creates for hosts that watch it (the hang-up
// mark in the node directory), with the mode it is made with; an empty path
// forgets it. Longer paths than the table holds are not kept.
void RememberHangUpMark(const std::filesystem::path& path, mode_t mode);

// Whether a fatal signal hangs up now: off until a door arms it.
void ArmCrashHangUp(bool armed);
bool CrashHangUpArmed();

// When armed: hangs up every remembered descriptor and creates the mark
// (never following a link, never blocking). Only async-signal-safe calls.
void HangUpOnCrash();

// The whole crash path, for a handler of a fatal signal: the hang-up first,
// so that a terminal which no longer takes output cannot hold it up, then the
// terminals put back (a pseudo-terminal that was hung up keeps speed B0, and a
// serial device its DTR down). Only async-signal-safe calls.
void RunCrashPath();

}  // namespace platform
