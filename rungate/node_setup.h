#pragma once

// The door command's work in the node directory (its working directory once
// it is in it): the call's log, the fixed entries the gate needs, HANGUP.NOW,
// and the caller's socket when the door command hangs the caller up itself.

#include <optional>
#include <string>
#include <vector>

#include "adapter/options.h"

namespace rungate {

inline constexpr const char* kLogName = "run-gate.log";

// Makes run-gate.log in the working directory, emptied for this call, the
// door command's standard error, which its children inherit: nothing the
// door command or the adapter says reaches the caller's screen, which on a
// pty host is what standard error was. A link or anything but a regular file
// under the name is not written through. False when there is no such log.
bool OpenCallLog();

// Points standard error at /dev/null, so that nothing reaches the caller's
// screen before the log is open.
void SilenceStandardError();

// One line "run-gate: `text`" on standard error (the log).
void Note(const std::string& text);

// Removes every HANGUP.NOW of the working directory, in any letter case: one
// left by an earlier call would hang this caller up on a host that acts on
// it, and most hosts never remove it. Returns the names removed.
std::vector<std::string> RemoveHangupFiles();

// Creates HANGUP.NOW in the working directory, for a host that hangs the
// caller up when a door leaves it. False when it cannot be made.
bool LeaveHangupFile();

// Points dosdevices/c: at `dir` (a relative one from the node directory),
// for hosts that clear their node directories; anything but a link there is
// left as it is. Returns what went wrong, empty when nothing did.
std::string PointDriveC(const std::string& dir);

// Links SECURE.DAT to `file` when the node has none in any letter case (the
// node's own file wins); a relative `file` is taken from the node directory.
// Returns what went wrong, empty when nothing did.
std::string LinkSharedSecure(const std::string& file);

// The caller's sockets that the door command may shut down to hang the
// caller up: those the adapter linked for this call (the line, or the socket
// a relaying host keeps) when it succeeded, else the one the drop file names
// when it is this call's drop file. Only connected stream sockets count: a
// host may leave other descriptors open in the door, and shutting down one
// it listens on would stop it taking calls.
std::vector<int> CallersSockets(const adapter::Options& options, bool adapter_succeeded);

}  // namespace rungate
