// The gate door: run by the host in the node directory for one caller.

#include "gate/gate.h"
#include "platform/real_platform.h"
#include "platform/terminal_restore.h"

// Takes no arguments and reads no environment. The exit status tells the
// host what happened: 0 the caller goes on, 1 rejected, 2 the gate could not
// run (also when the platform itself cannot be set up).
int main() {
  try {
    platform::RealPlatform real;
    gate::CallRecord record = gate::RunCall(real.Services());
    real.Finish();
    return gate::ExitStatus(record);
  } catch (...) {
    platform::RestoreTerminals();
    return gate::kExitCouldNotRun;
  }
}
