#pragma once

#include <cstdint>

#include "format1/door.h"
#include "gate/gate_config.h"

namespace gate {

// Every answer of the dialog ends with Enter.
inline constexpr std::int16_t kEnter = door::kCarriageReturn;

// Asks a flagged caller for the account number (once) and the password (at
// most twice), then accepts or rejects the caller. Never returns.
[[noreturn]] void VerifyCaller(door::Door& door, const GateConfig& config);

// Shows the completion screen and ends with the caller still connected.
[[noreturn]] void AcceptCaller(door::Door& door);

// Tells the caller the gate failed, takes an optional message of up to three
// lines for the operator, and hangs up. Whatever fails on the way, the caller
// is hung up before the program ends.
[[noreturn]] void RejectCaller(door::Door& door);

}  // namespace gate
