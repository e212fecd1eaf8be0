// One flagged call's entries in the tally: the lockout's check before the
// title, the pending entry before the account prompt, and the challenge's
// end.

#include "gate/challenge_tally.h"

#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <exception>

#include "gate/tally_file.h"
#include "platform/base/failure.h"

namespace gate {
namespace {

constexpr std::size_t kTokenBytes = 8;
constexpr std::string_view kTokenDigits = "0123456789abcdef";
constexpr std::string_view kWithoutLockout = "; the caller is challenged without the lockout";

// Adds `words` to the record's note on the lockout.
void Note(CallRecord& record, const std::string& words) {
  if (!record.lockout_note.empty()) record.lockout_note += "; ";
  record.lockout_note += words;
}

// A token no other call has: random where the system gives randomness at
// once, else made of the process and the time, which no two calls on one
// machine share.
std::string NewToken(std::int64_t now) {
  std::array<unsigned char, kTokenBytes> bytes{};
  if (getrandom(bytes.data(), bytes.size(), GRND_NONBLOCK) != static_cast<ssize_t>(bytes.size())) {
    std::uint64_t mixed = (static_cast<std::uint64_t>(getpid()) << 40) ^
                          static_cast<std::uint64_t>(now);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      bytes[i] = static_cast<unsigned char>(mixed >> (8 * i));
    }
  }
  std::string token;
  for (unsigned char byte : bytes) {
    token.push_back(kTokenDigits[byte >> 4]);
    token.push_back(kTokenDigits[byte & 0xf]);
  }
  return token;
}

// The lines of the tally that did not read, which this write leaves out.
void NoteDamage(const Tally& tally, CallRecord& record) {
  if (tally.damaged_lines.empty()) return;
  std::string lines;
  for (std::size_t line : tally.damaged_lines) {
    lines += (lines.empty() ? "" : ", ") + std::to_string(line);
  }
  bool one = tally.damaged_lines.size() == 1;
  Note(record, std::string(kTallyFile) + ": " + (one ? "line " : "lines ") + lines +
                   (one ? " did not read and was left out" : " did not read and were left out"));
}

// The lock words are those of the log line: local time, the date when the
// lock ends on another day.
void NoteLock(const CallerStanding& standing, std::int64_t now, CallRecord& record) {
  record.locked_until = LockEndWords(standing.until, now);
  record.lock_failures = standing.failures;
}

}  // namespace

TallyKind FailureKind(RejectedAt where) {
  switch (where) {
    case RejectedAt::kAccount: return TallyKind::kAccount;
    case RejectedAt::kPasswordFirstTry:
    case RejectedAt::kPassword: return TallyKind::kPassword;
    case RejectedAt::kLockedOut: break;
  }
  return TallyKind::kError;
}

bool ChallengeTally::Check(CallRecord& record) noexcept {
  try {
    node::NodeSettings settings = node::ReadNodeSettings(io_.files);
    for (const std::string& problem : settings.problems) Note(record, problem);
    settings_ = settings.lockout;
    if (!settings_.on) return false;
    node::CallerReading caller = node::ReadCallerIdentity(io_.files);
    if (!caller.problem.empty()) Note(record, caller.problem + "; the caller counts as unnamed");
    caller_ = caller.identity;
    std::int64_t now = wall_.SecondsSinceEpoch();
    Tally tally = ReadTallyFile(LocateTally(io_.files).file);
    readable_ = true;
    CallerStanding standing = StandingOf(tally, caller_, now, RulesOf(settings_));
    // A lock made while the clock ran ahead, read alone, would end a
    // length after every call: Enter settles it under the tally's lock and
    // finds the caller locked out there.
    if (!standing.locked || standing.lock_ahead) return false;
    NoteLock(standing, now, record);
    return true;
  } catch (const std::exception& failure) {
    record.tally_failed = true;
    Note(record, failure.what() + std::string(kWithoutLockout));
  }
  return false;
}

bool ChallengeTally::Enter(CallRecord& record) {
  if (!readable_) return false;
  std::int64_t now = wall_.SecondsSinceEpoch();
  token_ = NewToken(now);
  TallyRules rules = RulesOf(settings_);
  try {
    TallyPlace place = LocateTally(io_.files);
    MakeTallyFolder(place);
    CallerStanding standing;
    UpdateTally(place, io_.clock, io_.waiter, [&](Tally& tally) {
      NoteDamage(tally, record);
      bool settled = SettleTally(tally, now, rules);
      standing = BeginChallenge(tally, caller_, token_, now, rules);
      if (standing.locked) return settled;
      PruneTally(tally, now, rules, caller_);
      return true;
    });
    if (standing.locked) {
      NoteLock(standing, now, record);
      return true;
    }
    begun_ = true;
  } catch (const platform::SignalEnding&) {
    throw;
  } catch (const std::exception& failure) {
    record.tally_failed = true;
    Note(record, failure.what() + std::string(kWithoutLockout));
  }
  return false;
}

void ChallengeTally::Failed(TallyKind kind, CallRecord& record) noexcept {
  Close(record, "; the challenge counts as failed from its start",
        [&](Tally& tally, std::int64_t now, const TallyRules& rules) {
          RecordFailure(tally, caller_, token_, kind, now, rules);
        });
}

void ChallengeTally::Accepted(CallRecord& record) noexcept {
  Close(record, "; the accepted challenge still counts as failed",
        [&](Tally& tally, std::int64_t, const TallyRules&) { ClearCaller(tally, caller_); });
}

// The challenge's end written into the tally under its lock: `change`, then
// the tally pruned; a tally that cannot be changed is said in the record,
// with `consequence`.
void ChallengeTally::Close(
    CallRecord& record, std::string_view consequence,
    const std::function<void(Tally&, std::int64_t, const TallyRules&)>& change) noexcept {
  if (!begun_) return;
  begun_ = false;
  try {
    std::int64_t now = wall_.SecondsSinceEpoch();
    TallyRules rules = RulesOf(settings_);
    UpdateTally(LocateTally(io_.files), io_.clock, io_.waiter, [&](Tally& tally) {
      NoteDamage(tally, record);
      change(tally, now, rules);
      PruneTally(tally, now, rules, caller_);
      return true;
    });
  } catch (const std::exception& failure) {
    record.tally_failed = true;
    Note(record, failure.what() + std::string(consequence));
  }
}

}  // namespace gate
