#pragma once

// How a run of the gate ended: the record the exit status and the system
// log's line are made from.

#include <cstdint>
#include <string>

namespace gate {

// How one run of the gate ended.
enum class Outcome {
  kPassedBy,     // the caller's level is not flagged
  kAccepted,     // a flagged caller gave the account number and the password
  kRejected,     // a flagged caller failed and was hung up
  kQuietEnding,  // a run-time failure before any challenge (or after the
                 // acceptance): the caller goes on as after a pass-by
  kChallengeFailure,  // a run-time failure once the caller was challenged and
                      // before any acceptance: hung up as in a rejection
};

// Where a rejected caller failed.
enum class RejectedAt {
  kAccount,           // the account number (one attempt)
  kPasswordFirstTry,  // the password, whose first try ended by a wait
  kPassword,          // the password (after two attempts)
  kLockedOut,         // not asked: locked out after failed challenges
};

// What the run did, for the exit status and for the sysop's record. Nothing
// a caller typed is kept here.
struct CallRecord {
  Outcome outcome = Outcome::kQuietEnding;
  // The door file's values, once read.
  bool door_file_read = false;
  std::int32_t speed = 0;
  std::int16_t level = 0;
  // Set for a rejection.
  RejectedAt rejected_at = RejectedAt::kAccount;
  // Lines of the caller's message, appended to the message file unless
  // `message_lost` says why not; -1 when no message was taken.
  int message_lines = -1;
  // Why a message the caller wanted to leave is not in the file (it could
  // not be opened, locked or written); empty when nothing was lost.
  std::string message_lost;
  // The abort word when the dialog ended: which wait, if any, was stopped
  // (carrier lost, time limit, operator's abort key, idle time-out).
  std::int16_t abort_word = 0;
  // The caller has been sent something: the dialog or the pass-by began.
  bool output_begun = false;
  // The dialog began: from then on only an acceptance lets the caller go on.
  bool challenged = false;
  // A hang-up signal came during the run.
  bool hang_up_signal = false;
  // The password item is a hash of a method this system's libcrypt has
  // turned off, so no caller can pass; said on every run until mended.
  bool password_hash_disabled = false;
  // The run-time failure that took the quiet ending, in words.
  std::string failure;
  // A caller locked out: when the lock ends (local time, as the log says
  // it) and the failed challenges that led to it.
  std::string locked_until;
  int lock_failures = 0;
  // What went wrong with the lockout's files (the node's settings, the
  // caller's identity, the tally), in words; empty when nothing did.
  std::string lockout_note;
  // The tally could not be read or written: this call had no lockout.
  bool tally_failed = false;
};

// The exit status that tells the host what happened: 0 the caller goes on
// (pass-by, acceptance), 1 the caller was rejected and hung up (also after a
// failure once the challenge began), 2 the gate could not run (the quiet
// error ending: the caller was not challenged).
inline constexpr int kExitCallerGoesOn = 0;
inline constexpr int kExitRejected = 1;
inline constexpr int kExitCouldNotRun = 2;

inline int ExitStatus(const CallRecord& record) {
  switch (record.outcome) {
    case Outcome::kPassedBy:
    case Outcome::kAccepted: return kExitCallerGoesOn;
    case Outcome::kRejected:
    case Outcome::kChallengeFailure: return kExitRejected;
    case Outcome::kQuietEnding: break;
  }
  return kExitCouldNotRun;
}

}  // namespace gate
