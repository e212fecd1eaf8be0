#pragma once

// Hanging the caller up from a crash handler. Once a door has said that its
// caller must not go on unchallenged (the gate, from the moment it asks a
// flagged caller), a fatal signal must not hand the caller back to the board:
// the crash path hangs the line up the way the line itself would and leaves
// the hang-up mark for the host. The lines register themselves here as they
// open; everything the handler reads is a fixed table of plain data.

#include <termios.h>

#include <filesystem>

namespace platform {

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
// The file the crash hang-up creates for hosts that watch it (HANGUP.NOW in
// the node directory); an empty path forgets it. Longer paths than the table
// holds are not kept.
void RememberHangUpMark(const std::filesystem::path& path);

// Whether a fatal signal hangs up now: off until a door arms it.
void ArmCrashHangUp(bool armed);
bool CrashHangUpArmed();

// When armed: hangs up every remembered descriptor and creates the mark
// (never following a link, never blocking). Only async-signal-safe calls; run
// after the terminals were restored, so the restore cannot undo it.
void HangUpOnCrash();

}  // namespace platform
