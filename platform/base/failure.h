#pragma once

// How the door fails and ends: the run-time failure its quiet error ending
// takes, the failure of a signal that ends it, and the end of the program.

#include <stdexcept>
#include <string>

namespace platform {

// A run-time failure anywhere in the door (a missing file, reading past the end,
// a value out of range, the code of an empty key). The gate catches it and takes
// its quiet error ending; the text is never shown to the caller but goes into
// the sysop's log line, so it names the file or device and the system's error.
// A failure about a value says what is wrong with it ("is outside
// -32768..32767") and leaves naming the value, or not, to the caller.
class RunTimeFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The run-time failure a hang-up signal makes when it ends the door at once
// (a second one, or one without a line open). Code that survives its own
// failures (a message file that cannot be written) lets this one through, so
// the door ends as the signal asks.
class SignalEnding : public RunTimeFailure {
 public:
  using RunTimeFailure::RunTimeFailure;
};

// Thrown by EndProgram so that ending the program unwinds to main(), which
// returns `code`. It is deliberately not a std::exception, so no handler of
// ordinary errors swallows it.
struct ProgramEnded {
  int code = 0;
};

// Raises a RunTimeFailure with `what`.
[[noreturn]] void Fail(const std::string& what);

}  // namespace platform
