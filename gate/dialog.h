#pragma once

// The verification dialog and its two outcomes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "format1/door.h"
#include "gate/challenge_tally.h"
#include "gate/door_info.h"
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

// What became of one question of the dialog.
enum class Answer {
  kRight,      // ended with Enter and matches
  kWrong,      // ended with Enter and does not match
  kWaitEnded,  // a wait was stopped (carrier, time limit, idle, abort key)
};

// Asks one question (`prompt` shown as the field's preset, an answer of
// `minimum` to `maximum` characters) into `answer`, compares it with
// `configured` by `matches`, and wipes all of `answer`'s storage before it
// returns. A field that did not end with Enter is never compared: what was
// typed before a wait was stopped is no answer, even when it equals the
// configured text (an empty item, or one shorter than the minimum, which
// Enter can never end).
Answer AskAndCompare(door::Door& door, std::string& answer, std::string_view prompt,
                     std::int16_t maximum, std::int16_t minimum, std::string_view configured,
                     bool (*matches)(std::string_view typed, std::string_view configured));

// Asks a flagged caller for the account number (once) and the password (at
// most twice), then accepts or rejects the caller; an answer whose wait was
// stopped rejects at once. The challenge is entered in `tally` once the
// banner is out, before the account prompt, and its outcome before either
// outcome's screens, so a caller who hangs up at them is counted too. Never
// returns; the outcome goes into `record`.
[[noreturn]] void VerifyCaller(door::Door& door, GateConfig& config, CallRecord& record,
                               ChallengeTally& tally);

// Shows the completion screen, which names the board (board_name.h says
// which name), and ends with the caller still connected.
[[noreturn]] void AcceptCaller(door::Door& door, CallRecord& record);

// Tells the caller the gate failed, takes an optional message of up to three
// lines for the operator, and hangs up. Whatever fails on the way, the caller
// is hung up before the program ends.
[[noreturn]] void RejectCaller(door::Door& door, CallRecord& record, RejectedAt where);

// A caller locked out after failed challenges is asked nothing: told the
// gate failed, in the rejection's texts but with no message part, and hung
// up as a rejected caller is.
[[noreturn]] void RejectLockedOut(door::Door& door, CallRecord& record);

}  // namespace gate
