// The gate door: run by the host in the node directory for one caller.

#include "gate/gate.h"
#include "platform/real_platform.h"
#include "platform/terminal_restore.h"

// Takes no arguments and reads no environment; the exit code is always 0,
// also when the platform itself cannot be set up.
int main() {
  try {
    platform::RealPlatform real;
    int code = gate::RunGate(real.Services());
    real.Finish();
    return code;
  } catch (...) {
    platform::RestoreTerminals();
    return 0;
  }
}
