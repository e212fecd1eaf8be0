#pragma once

// One run of the door as a host or the door command starts it: the hang-up
// signals held, the real platform set up, the call, and what the call leaves
// behind: the system log's line (and the same line in the call's log when the
// door command keeps one) and the call's outcome record.

#include <cstdint>

namespace gate {

// What the door command hands a gate it runs for a call; a gate the host
// starts itself makes its own.
struct DoorCall {
  // The call's log (run-gate.log), for the gate's own line; -1 for none.
  int call_log = -1;
  // When the call began, in milliseconds of the wall clock, and the process
  // that began it: the outcome record's id of the call.
  std::int64_t started_ms = 0;
  long process = 0;
};

// A call begun now by this process, with no log of its own.
DoorCall CallStartedHere();

// Runs the door for one caller in the working directory (the node
// directory) and returns the exit status for the host: 0 the caller goes on,
// 1 rejected, 2 the gate could not run (also when the platform itself cannot
// be set up). SIGHUP and SIGTERM stay blocked to the end, so one that a host
// or a wrapper sends as the door returns cannot replace that status.
int RunDoor(const DoorCall& call);

}  // namespace gate
