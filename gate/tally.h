#pragma once

// The tally of failed challenges that the nodes of a board share: what it
// holds, its text (one entry a line, for the sysop to read), and the rules
// that lock a caller out. Plain code over bytes and times; tally_file.h
// reads and writes the file.
//
// One line an entry, fields split by single blanks, times in UTC:
//
//   2024-05-31T14:48:37Z failed account 4711 John Doe
//   2024-05-31T14:50:02Z pending 5f1c9a2e0b7d4c13 4711 John Doe
//   2024-05-31T15:05:02Z locked-until 1/3 4711 John Doe
//
// TIME KIND DETAIL NUMBER NAME: a failed challenge (at the account number,
// the password, or by a run-time failure: "error"); a challenge under way,
// which counts as failed until it ends (so a call cut off by a crash or
// SIGKILL counts too), with the token of its call; or a lock, whose time is
// when it ends, with how many locks in a row it makes and the failed
// challenges that led to it. NUMBER is the user's number or "-"; the name
// runs to the end of the line and may be empty. "#" starts a comment line.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "node/caller_identity.h"
#include "node/node_settings.h"

namespace gate {

// A lock is remembered this long after it ends: a lock within that time
// after another is the next in a row, and twice as long.
inline constexpr std::int64_t kLockMemorySeconds = 24 * 3600;
// The tally never holds more entries than this; who goes first when it
// would is PruneTally's business.
inline constexpr std::size_t kTallyMostEntries = 1000;

enum class TallyKind {
  kPending,   // a challenge under way, or one cut off
  kAccount,   // failed at the account number
  kPassword,  // failed at the password
  kError,     // a run-time failure during the challenge
  kLock,      // a lock, until `time`
};

struct TallyEntry {
  // Seconds since the epoch: when it happened, or when a lock ends.
  std::int64_t time = 0;
  TallyKind kind = TallyKind::kPending;
  // A pending entry's call.
  std::string token;
  // A lock's place in a row of locks (from 1), and the failed challenges
  // counted up to it.
  int locks = 0;
  int failures = 0;
  node::CallerIdentity caller;
};

// A tally as read: its entries, and the numbers of the lines that did not
// read (which the next write leaves out).
struct Tally {
  std::vector<TallyEntry> entries;
  std::vector<std::size_t> damaged_lines;
};

// The lockout's settings in seconds.
struct TallyRules {
  int failures = 3;
  std::int64_t window = 15 * 60;
  std::int64_t lock = 15 * 60;
  std::int64_t longest = 24 * 3600;
};
TallyRules RulesOf(const node::LockoutSettings& settings);

// The tally's bytes read line by line; a line that does not read is passed
// over and named in `damaged_lines`.
Tally ParseTally(std::string_view bytes);

// The tally's text: a comment saying what it is, then the entries in the
// order of their times.
std::string TallyText(const Tally& tally);

// The same caller: the same user's number where either has one, else the
// same name in any letter case (both empty for unnamed callers).
bool SameCaller(const node::CallerIdentity& a, const node::CallerIdentity& b);

// Where a caller stands.
struct CallerStanding {
  bool locked = false;
  std::int64_t until = 0;  // when the lock ends (the last one, when not locked)
  // The lock as written ends later than `until` (the clock ran ahead when it
  // was made): it ends only once a write has settled it (SettleTally).
  bool lock_ahead = false;
  int locks = 0;           // locks in a row so far
  int failures = 0;        // failed challenges counted, pending ones included
  int pending = 0;         // challenges under way or cut off
};
// Entries dated after `now`, written while the clock ran ahead, count as
// made at `now`; a lock ends no later than its length after `now`.
CallerStanding StandingOf(const Tally& tally, const node::CallerIdentity& caller, std::int64_t now,
                          const TallyRules& rules);

// Brings entries dated after `now` back as StandingOf takes them: failures
// and pending entries to `now`, a lock's end to its length after `now`.
// Written so, a lock made while the clock ran ahead ends at that time
// rather than a length after every later `now`. True when it changed any.
bool SettleTally(Tally& tally, std::int64_t now, const TallyRules& rules);

// A flagged call begins at `now`. A caller locked out is not challenged: the
// tally is left as it is. Any other gets a pending entry under `token`,
// which counts as a failure at once; reaching the rules' number of failures
// within the window this way locks out the caller's next call, not this one.
// Returns the standing before the entry was added, or the lock.
CallerStanding BeginChallenge(Tally& tally, const node::CallerIdentity& caller, std::string_view token,
                              std::int64_t now, const TallyRules& rules);

// The challenge under `token` failed at `now`, as `kind` says: its pending
// entry becomes the failure (or one is added, when it is gone), and a lock
// begins or runs on from it.
void RecordFailure(Tally& tally, const node::CallerIdentity& caller, std::string_view token,
                   TallyKind kind, std::int64_t now, const TallyRules& rules);

// Removes every entry of the caller (an acceptance, the sysop's reset); the
// count removed.
std::size_t ClearCaller(Tally& tally, const node::CallerIdentity& caller);
// Removes every entry `matches` takes; the count removed.
std::size_t ClearMatching(Tally& tally, const std::function<bool(const TallyEntry&)>& matches);

// Settles the tally (SettleTally), then drops what no longer counts at
// `now`: failures older than the window, locks a day past their end, a
// caller's failures beyond the newest `failures` (older ones can no longer
// decide a lock). Over kTallyMostEntries, whole callers go, `current`
// never: first those not locked, with the fewest failures, whose last entry
// is oldest; so a flood of names with a failure each goes before a caller
// with more, and before any caller locked out.
void PruneTally(Tally& tally, std::int64_t now, const TallyRules& rules,
                const node::CallerIdentity& current);

// The callers in the tally, each once, in the order they first appear.
std::vector<node::CallerIdentity> CallersOf(const Tally& tally);

// When a lock ends, in local time as the sysop reads it: "15:07" on the day
// of `now`, else "2024-06-01 15:07".
std::string LockEndWords(std::int64_t until, std::int64_t now);

}  // namespace gate
