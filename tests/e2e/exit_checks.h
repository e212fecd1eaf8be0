#pragma once

// The check every end-to-end run ends with: the door ended by itself, in time,
// with exit code 0.

#include <gtest/gtest.h>

#include "e2e/harness.h"

namespace e2e {

// Works for any run that has WaitExit (DoorRun, HostedDoor).
template <class Run>
void ExpectExitedZero(Run& door, Millis timeout = kDefaultTimeout) {
  auto status = door.WaitExit(timeout);
  ASSERT_TRUE(status.has_value()) << "the door did not end in time";
  EXPECT_TRUE(status->exited) << "signal " << status->signal;
  EXPECT_EQ(status->code, 0);
}

}  // namespace e2e
