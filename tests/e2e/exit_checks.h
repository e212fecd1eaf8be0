#pragma once

// The check every end-to-end run ends with: the door ended by itself, in time,
// with the exit status that tells the host what happened.

#include <gtest/gtest.h>

#include "e2e/harness.h"

namespace e2e {

// The gate's exit statuses: the caller goes on, was rejected, or the gate
// could not run (the quiet ending).
inline constexpr int kCallerGoesOn = 0;
inline constexpr int kRejected = 1;
inline constexpr int kCouldNotRun = 2;

// Works for any run that has WaitExit (DoorRun, HostedDoor).
template <class Run>
void ExpectExited(Run& door, int code, Millis timeout = kDefaultTimeout) {
  auto status = door.WaitExit(timeout);
  ASSERT_TRUE(status.has_value()) << "the door did not end in time";
  EXPECT_TRUE(status->exited) << "signal " << status->signal;
  EXPECT_EQ(status->code, code);
}

template <class Run>
void ExpectExitedZero(Run& door, Millis timeout = kDefaultTimeout) {
  ExpectExited(door, kCallerGoesOn, timeout);
}

}  // namespace e2e
