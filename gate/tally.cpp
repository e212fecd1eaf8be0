// The tally of failed challenges: its lines, and the rules that turn failed
// challenges into a lock.

#include "gate/tally.h"

#include <time.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>
#include <map>

namespace gate {
namespace {

constexpr std::string_view kPendingWord = "pending";
constexpr std::string_view kFailedWord = "failed";
constexpr std::string_view kLockWord = "locked-until";
constexpr std::string_view kNoNumber = "-";
constexpr std::size_t kTokenMaximum = 32;
constexpr int kMostLocks = 1000;
constexpr int kMostFailures = 1'000'000;
constexpr int kFirstYear = 1970;
constexpr int kLastYear = 9999;
// "2024-05-31T14:48:37Z"
constexpr std::size_t kTimeLength = 20;
constexpr std::int64_t kSecondsPerMinute = 60;

constexpr std::string_view kHeader =
    "# Failed challenges at the gate, one a line, times in UTC: TIME KIND DETAIL NUMBER NAME.\n"
    "# gate --check shows who is locked out; gate --reset-tries CALLER clears a caller.\n";

// Where a failure happened, as its line says it.
constexpr std::array<std::pair<TallyKind, std::string_view>, 3> kFailureWords = {{
    {TallyKind::kAccount, "account"},
    {TallyKind::kPassword, "password"},
    {TallyKind::kError, "error"},
}};

bool IsFailure(TallyKind kind) { return kind != TallyKind::kLock; }

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
}

// A whole number of at most `most` in decimal digits.
bool ReadCount(std::string_view text, int least, int most, int& out) {
  if (!AllDigits(text) || text.size() > 7) return false;
  int value = std::stoi(std::string(text));
  if (value < least || value > most) return false;
  out = value;
  return true;
}

bool IsToken(std::string_view text) {
  return !text.empty() && text.size() <= kTokenMaximum &&
         std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The `count` digits at `at` of `text` as a number; `ok` goes false at a
// byte that is no digit.
int Digits(std::string_view text, std::size_t at, std::size_t count, bool& ok) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') ok = false;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// "YYYY-MM-DDTHH:MM:SSZ" as seconds since the epoch.
bool ReadTime(std::string_view text, std::int64_t& out) {
  if (text.size() != kTimeLength || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
      text[13] != ':' || text[16] != ':' || text[19] != 'Z') {
    return false;
  }
  bool ok = true;
  tm parts{};
  int year = Digits(text, 0, 4, ok);
  parts.tm_mon = Digits(text, 5, 2, ok) - 1;
  parts.tm_mday = Digits(text, 8, 2, ok);
  parts.tm_hour = Digits(text, 11, 2, ok);
  parts.tm_min = Digits(text, 14, 2, ok);
  parts.tm_sec = Digits(text, 17, 2, ok);
  if (!ok || year < kFirstYear || year > kLastYear || parts.tm_mon < 0 || parts.tm_mon > 11 ||
      parts.tm_mday < 1 || parts.tm_mday > 31 || parts.tm_hour > 23 || parts.tm_min > 59 ||
      parts.tm_sec > 59) {
    return false;
  }
  parts.tm_year = year - 1900;
  out = static_cast<std::int64_t>(timegm(&parts));
  return true;
}

std::string TimeText(std::int64_t seconds) {
  time_t when = static_cast<time_t>(seconds);
  tm parts{};
  gmtime_r(&when, &parts);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// The next field of `line` up to a blank; `line` keeps what follows the
// blank. False when the field is empty.
bool NextField(std::string_view& line, std::string_view& field) {
  std::size_t blank = line.find(' ');
  field = line.substr(0, blank);
  line = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
  return !field.empty();
}

// The detail of a line of `kind` into `entry`.
bool ReadDetail(std::string_view kind, std::string_view detail, TallyEntry& entry) {
  if (kind == kPendingWord) {
    entry.kind = TallyKind::kPending;
    entry.token = std::string(detail);
    return IsToken(detail);
  }
  if (kind == kFailedWord) {
    for (const auto& [known, word] : kFailureWords) {
      if (word == detail) {
        entry.kind = known;
        return true;
      }
    }
    return false;
  }
  if (kind != kLockWord) return false;
  entry.kind = TallyKind::kLock;
  std::size_t slash = detail.find('/');
  if (slash == std::string_view::npos) return false;
  return ReadCount(detail.substr(0, slash), 1, kMostLocks, entry.locks) &&
         ReadCount(detail.substr(slash + 1), 1, kMostFailures, entry.failures);
}

// One line of the tally, or false when it does not read. A name must be as
// the cleaning leaves names, so a line changed by hand cannot put into the
// next write what a caller's name never could.
bool ReadEntry(std::string_view line, TallyEntry& entry) {
  std::string_view time, kind, detail, number;
  if (!NextField(line, time) || !NextField(line, kind) || !NextField(line, detail) ||
      !NextField(line, number)) {
    return false;
  }
  if (!ReadTime(time, entry.time) || !ReadDetail(kind, detail, entry)) return false;
  if (number != kNoNumber) {
    entry.caller.number = node::CallerNumber(number);
    if (entry.caller.number.empty()) return false;
  }
  entry.caller.name = std::string(line);
  return node::CleanCallerName(line) == line;
}

std::string DetailText(const TallyEntry& entry) {
  if (entry.kind == TallyKind::kPending) return entry.token;
  if (entry.kind == TallyKind::kLock) {
    return std::to_string(entry.locks) + "/" + std::to_string(entry.failures);
  }
  for (const auto& [known, word] : kFailureWords) {
    if (known == entry.kind) return std::string(word);
  }
  return "error";
}

std::string_view KindText(TallyKind kind) {
  if (kind == TallyKind::kPending) return kPendingWord;
  if (kind == TallyKind::kLock) return kLockWord;
  return kFailedWord;
}

std::string EntryText(const TallyEntry& entry) {
  std::string line = TimeText(entry.time) + " " + std::string(KindText(entry.kind)) + " " +
                     DetailText(entry) + " " +
                     (entry.caller.number.empty() ? std::string(kNoNumber) : entry.caller.number);
  if (!entry.caller.name.empty()) line += " " + entry.caller.name;
  return line;
}

// One key for each caller SameCaller tells apart.
std::string CallerKey(const node::CallerIdentity& caller) {
  if (!caller.number.empty()) return "#" + caller.number;
  std::string key = "=";
  for (char c : caller.name) {
    key.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return key;
}

// How long the `locks`-th lock in a row lasts: the lock's length, doubled
// with each lock before it, up to the longest.
std::int64_t LockLength(int locks, const TallyRules& rules) {
  std::int64_t length = rules.lock;
  for (int i = 1; i < locks && length < rules.longest; ++i) length *= 2;
  return std::min(length, std::max(rules.lock, rules.longest));
}

// When `entry` counts at `now`. An entry dated later was written while the
// clock ran ahead: a failure or a pending entry counts as made at `now`,
// and a lock ends no later than its length after `now`, so that neither
// gives extra tries nor locks the caller out until the wrong date.
std::int64_t SettledTime(const TallyEntry& entry, std::int64_t now, const TallyRules& rules) {
  if (entry.kind == TallyKind::kLock) {
    return std::min(entry.time, now + LockLength(entry.locks, rules));
  }
  return std::min(entry.time, now);
}

// The caller's lock entry in `entries` (a tally's, const or not), or null.
template <typename Entries>
auto FindLock(Entries& entries, const node::CallerIdentity& caller) -> decltype(&entries.front()) {
  for (auto& entry : entries) {
    if (entry.kind == TallyKind::kLock && SameCaller(entry.caller, caller)) return &entry;
  }
  return nullptr;
}

// A failure of the caller at `t` (one new to the tally when `new_failure`):
// during a lock it runs the lock on to its length after `t`; otherwise the
// failures since the last lock ended, those within the window up to `t`,
// reaching the rules' number begin the next lock. The failures before a
// lock's end are spent on it: after it the caller has the whole number
// again. A lock ended more than kLockMemorySeconds before `t` is forgotten,
// whether or not pruning has dropped it yet: the next is the first in a row.
void ApplyFailure(Tally& tally, const node::CallerIdentity& caller, std::int64_t t, bool new_failure,
                  const TallyRules& rules) {
  TallyEntry* lock = FindLock(tally.entries, caller);
  std::int64_t spent = lock != nullptr ? SettledTime(*lock, t, rules)
                                       : std::numeric_limits<std::int64_t>::min();
  if (lock != nullptr && t < spent) {
    lock->time = std::max(spent, t + LockLength(lock->locks, rules));
    // Capped as the line reads it, so that the lock survives its own text.
    if (new_failure) lock->failures = std::min(lock->failures + 1, kMostFailures);
    return;
  }
  int in_window = 0;
  int uncounted = 0;
  for (const TallyEntry& entry : tally.entries) {
    if (!IsFailure(entry.kind) || !SameCaller(entry.caller, caller)) continue;
    std::int64_t time = SettledTime(entry, t, rules);
    if (time < spent) continue;
    ++uncounted;
    if (time >= t - rules.window) ++in_window;
  }
  if (in_window < rules.failures) return;
  bool remembered = lock != nullptr && t <= spent + kLockMemorySeconds;
  int locks = (remembered ? lock->locks : 0) + 1;
  int failures = (remembered ? lock->failures : 0) + uncounted;
  if (lock == nullptr) {
    tally.entries.push_back(TallyEntry{});
    lock = &tally.entries.back();
  }
  lock->kind = TallyKind::kLock;
  lock->caller = caller;
  lock->locks = std::min(locks, kMostLocks);
  lock->failures = std::min(failures, kMostFailures);
  lock->time = t + LockLength(locks, rules);
}

// What PruneTally weighs of one caller when the tally is too full.
struct CallerWeight {
  bool current = false;
  bool locked = false;
  int failures = 0;
  std::int64_t latest = std::numeric_limits<std::int64_t>::min();
};

// Whole callers over the cap go, the lightest first.
void DropLightestCallers(Tally& tally, std::int64_t now, const node::CallerIdentity& current) {
  std::map<std::string, CallerWeight> weights;
  for (const TallyEntry& entry : tally.entries) {
    CallerWeight& weight = weights[CallerKey(entry.caller)];
    weight.current = SameCaller(entry.caller, current);
    if (entry.kind == TallyKind::kLock) {
      weight.locked = weight.locked || now < entry.time;
    } else {
      ++weight.failures;
      weight.latest = std::max(weight.latest, entry.time);
    }
  }
  std::vector<std::pair<std::string, CallerWeight>> order(weights.begin(), weights.end());
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    const CallerWeight& x = a.second;
    const CallerWeight& y = b.second;
    if (x.current != y.current) return !x.current;
    if (x.locked != y.locked) return !x.locked;
    if (x.failures != y.failures) return x.failures < y.failures;
    return x.latest < y.latest;
  });
  std::map<std::string, std::size_t> counts;
  for (const TallyEntry& entry : tally.entries) ++counts[CallerKey(entry.caller)];
  std::size_t size = tally.entries.size();
  std::map<std::string, bool> dropped;
  for (const auto& [key, weight] : order) {
    if (size <= kTallyMostEntries || weight.current) break;
    dropped[key] = true;
    size -= counts[key];
  }
  std::erase_if(tally.entries,
                [&](const TallyEntry& entry) { return dropped.count(CallerKey(entry.caller)); });
}

}  // namespace

TallyRules RulesOf(const node::LockoutSettings& settings) {
  TallyRules rules;
  rules.failures = settings.failures;
  rules.window = settings.window_minutes * kSecondsPerMinute;
  rules.lock = settings.lock_minutes * kSecondsPerMinute;
  rules.longest = settings.longest_minutes * kSecondsPerMinute;
  return rules;
}

Tally ParseTally(std::string_view bytes) {
  Tally tally;
  std::size_t number = 0;
  while (!bytes.empty()) {
    std::size_t end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    TallyEntry entry;
    if (ReadEntry(line, entry)) {
      tally.entries.push_back(std::move(entry));
    } else {
      tally.damaged_lines.push_back(number);
    }
  }
  return tally;
}

std::string TallyText(const Tally& tally) {
  std::vector<const TallyEntry*> order;
  for (const TallyEntry& entry : tally.entries) order.push_back(&entry);
  std::stable_sort(order.begin(), order.end(),
                   [](const TallyEntry* a, const TallyEntry* b) { return a->time < b->time; });
  std::string text(kHeader);
  for (const TallyEntry* entry : order) text += EntryText(*entry) + "\n";
  return text;
}

// As CallerKey tells them apart, without making the keys: the tally is
// searched for one caller at every change.
bool SameCaller(const node::CallerIdentity& a, const node::CallerIdentity& b) {
  if (!a.number.empty() || !b.number.empty()) return a.number == b.number;
  return std::equal(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                    [](unsigned char x, unsigned char y) {
                      return std::tolower(x) == std::tolower(y);
                    });
}

CallerStanding StandingOf(const Tally& tally, const node::CallerIdentity& caller, std::int64_t now,
                          const TallyRules& rules) {
  CallerStanding standing;
  const TallyEntry* lock = FindLock(tally.entries, caller);
  std::int64_t spent = std::numeric_limits<std::int64_t>::min();
  if (lock != nullptr) {
    standing.until = SettledTime(*lock, now, rules);
    standing.locked = now < standing.until;
    standing.lock_ahead = lock->time != standing.until;
    standing.locks = lock->locks;
    standing.failures = lock->failures;
    spent = standing.until;
  }
  for (const TallyEntry& entry : tally.entries) {
    if (!IsFailure(entry.kind) || !SameCaller(entry.caller, caller)) continue;
    if (entry.kind == TallyKind::kPending) ++standing.pending;
    if (SettledTime(entry, now, rules) >= spent) ++standing.failures;
  }
  return standing;
}

bool SettleTally(Tally& tally, std::int64_t now, const TallyRules& rules) {
  bool changed = false;
  for (TallyEntry& entry : tally.entries) {
    std::int64_t settled = SettledTime(entry, now, rules);
    changed = changed || settled != entry.time;
    entry.time = settled;
  }
  return changed;
}

CallerStanding BeginChallenge(Tally& tally, const node::CallerIdentity& caller, std::string_view token,
                              std::int64_t now, const TallyRules& rules) {
  CallerStanding standing = StandingOf(tally, caller, now, rules);
  if (standing.locked) return standing;
  TallyEntry pending;
  pending.time = now;
  pending.kind = TallyKind::kPending;
  pending.token = std::string(token);
  pending.caller = caller;
  tally.entries.push_back(std::move(pending));
  ApplyFailure(tally, caller, now, true, rules);
  return standing;
}

void RecordFailure(Tally& tally, const node::CallerIdentity& caller, std::string_view token,
                   TallyKind kind, std::int64_t now, const TallyRules& rules) {
  for (TallyEntry& entry : tally.entries) {
    if (entry.kind != TallyKind::kPending || entry.token != token ||
        !SameCaller(entry.caller, caller)) {
      continue;
    }
    entry.kind = kind;
    entry.time = now;
    entry.token.clear();
    ApplyFailure(tally, caller, now, false, rules);
    return;
  }
  TallyEntry failure;
  failure.time = now;
  failure.kind = kind;
  failure.caller = caller;
  tally.entries.push_back(std::move(failure));
  ApplyFailure(tally, caller, now, true, rules);
}

std::size_t ClearCaller(Tally& tally, const node::CallerIdentity& caller) {
  return ClearMatching(tally,
                       [&](const TallyEntry& entry) { return SameCaller(entry.caller, caller); });
}

std::size_t ClearMatching(Tally& tally, const std::function<bool(const TallyEntry&)>& matches) {
  return std::erase_if(tally.entries, matches);
}

void PruneTally(Tally& tally, std::int64_t now, const TallyRules& rules,
                const node::CallerIdentity& current) {
  SettleTally(tally, now, rules);
  std::erase_if(tally.entries, [&](const TallyEntry& entry) {
    if (entry.kind == TallyKind::kLock) return entry.time + kLockMemorySeconds < now;
    return entry.time < now - rules.window;
  });
  // Newest first, so the count of each caller's failures and locks kept
  // runs from the newest.
  std::vector<std::size_t> order(tally.entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return tally.entries[a].time > tally.entries[b].time;
  });
  std::map<std::string, int> failures;
  std::map<std::string, int> locks;
  std::vector<bool> keep(tally.entries.size(), true);
  for (std::size_t i : order) {
    const TallyEntry& entry = tally.entries[i];
    std::string key = CallerKey(entry.caller);
    int& seen = entry.kind == TallyKind::kLock ? locks[key] : failures[key];
    int most = entry.kind == TallyKind::kLock ? 1 : rules.failures;
    keep[i] = ++seen <= most;
  }
  std::vector<TallyEntry> kept;
  for (std::size_t i = 0; i < tally.entries.size(); ++i) {
    if (keep[i]) kept.push_back(std::move(tally.entries[i]));
  }
  tally.entries = std::move(kept);
  if (tally.entries.size() > kTallyMostEntries) DropLightestCallers(tally, now, current);
}

std::vector<node::CallerIdentity> CallersOf(const Tally& tally) {
  std::vector<node::CallerIdentity> callers;
  std::map<std::string, bool> seen;
  for (const TallyEntry& entry : tally.entries) {
    if (seen[CallerKey(entry.caller)]) continue;
    seen[CallerKey(entry.caller)] = true;
    callers.push_back(entry.caller);
  }
  return callers;
}

std::string LockEndWords(std::int64_t until, std::int64_t now) {
  time_t end = static_cast<time_t>(until);
  time_t today = static_cast<time_t>(now);
  tm end_parts{};
  tm now_parts{};
  localtime_r(&end, &end_parts);
  localtime_r(&today, &now_parts);
  bool same_day = end_parts.tm_year == now_parts.tm_year && end_parts.tm_yday == now_parts.tm_yday;
  char text[32];
  strftime(text, sizeof text, same_day ? "%H:%M" : "%Y-%m-%d %H:%M", &end_parts);
  return text;
}

}  // namespace gate
