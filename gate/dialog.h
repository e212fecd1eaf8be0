#pragma once

#include <cstdint>

#include "format1/door.h"
#include "gate/gate_config.h"
#include "gate/outcome.h"

namespace gate {

// Every answer of the dialog ends with Enter.
inline constexpr std::int16_t kEnter = door::kCarriageReturn;

// How many characters a caller can type for the account number and for the
// password: Enter is refused below the minimum, keys past the maximum ring.
inline constexpr std::int16_t kAccountMinimum = 4;
inline constexpr std::int16_t kAccountMaximum = 15;
inline constexpr std::int16_t kPasswordMinimum = 8;
inline constexpr std::int16_t kPasswordMaximum = 30;

// Asks a flagged caller for the account number (once) and the password (at
// most twice), then accepts or rejects the caller. Never returns; the outcome
// goes into `record`.
[[noreturn]] void VerifyCaller(door::Door& door, GateConfig& config, CallRecord& record);

// Shows the completion screen and ends with the caller still connected.
[[noreturn]] void AcceptCaller(door::Door& door, CallRecord& record);

// Tells the caller the gate failed, takes an optional message of up to three
// lines for the operator, and hangs up. Whatever fails on the way, the caller
// is hung up before the program ends.
[[noreturn]] void RejectCaller(door::Door& door, CallRecord& record, RejectedAt where);

}  // namespace gate
