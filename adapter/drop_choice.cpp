// The choice between a node's drop files, each judged by its age first,
// and the words that say why one was read.

#include "adapter/drop_choice.h"

#include <algorithm>
#include <limits>

namespace adapter {
namespace {

constexpr std::int64_t kMinute = 60;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;

// The forms in the order they tell most about the line: DOOR32.SYS names
// the socket, DOOR.SYS and DORINFO1.DEF a port, CHAIN.TXT little more than
// remote or local.
int FormatRank(DropFormat format) {
  switch (format) {
    case DropFormat::kDoor32:
      return 0;
    case DropFormat::kDoorSys:
      return 1;
    case DropFormat::kDorInfo:
      return 2;
    case DropFormat::kChainTxt:
      break;
  }
  return 3;
}

// a - b, held at the ends of the range: file times come from the file
// system and may be anything a touch set.
std::int64_t Difference(std::int64_t a, std::int64_t b) {
  std::int64_t difference = 0;
  if (!__builtin_sub_overflow(a, b, &difference)) return difference;
  return a < b ? std::numeric_limits<std::int64_t>::min()
               : std::numeric_limits<std::int64_t>::max();
}

// True when `a` is to be read rather than `b`, both of this call.
bool Before(const DropCandidate& a, const DropCandidate& b) {
  if (a.names_live_socket != b.names_live_socket) return a.names_live_socket;
  if (a.modified != b.modified) return a.modified > b.modified;
  if (a.format != b.format) return FormatRank(a.format) < FormatRank(b.format);
  return a.name < b.name;
}

// "N unit" and, when the rest is not zero, "M smaller-unit".
std::string TwoUnits(std::int64_t seconds, std::int64_t unit, const char* name,
                     std::int64_t smaller, const char* smaller_name) {
  std::string text = std::to_string(seconds / unit) + name;
  std::int64_t rest = seconds % unit / smaller;
  if (rest != 0) text += " " + std::to_string(rest) + smaller_name;
  return text;
}

// `nanos` in whole `unit`s, rounded to the nearest (halves up).
std::int64_t WholeUnits(std::int64_t nanos, std::int64_t unit) {
  return nanos / unit + (nanos % unit >= unit - unit / 2 ? 1 : 0);
}

// A span past a bound of `bound_seconds`, so that it never reads as the
// bound: where SpanText would show the two alike, the span in whole
// seconds, rounded up.
std::string SpanPast(std::int64_t nanos, int bound_seconds) {
  std::string text = SpanText(nanos);
  if (text != SpanText(static_cast<std::int64_t>(bound_seconds) * kNanosPerSecond)) return text;
  return std::to_string(nanos / kNanosPerSecond + (nanos % kNanosPerSecond > 0 ? 1 : 0)) + " s";
}

// How old a candidate that cannot be this call's is: "written 3 days ago",
// "dated 1 min ahead of the clock".
std::string AgeText(std::int64_t modified, std::int64_t now) {
  std::int64_t age = Difference(now, modified);
  if (age >= 0) return "written " + SpanText(age) + " ago";
  return "dated " + SpanText(Difference(modified, now)) + " ahead of the clock";
}

// Why the choice fell on `chosen` among this call's `files`.
std::string WhyOfThisCall(const std::vector<DropCandidate>& candidates, std::size_t chosen,
                          const std::vector<std::size_t>& files, bool earlier_call_there) {
  const DropCandidate& it = candidates[chosen];
  std::vector<std::size_t> rivals;
  for (std::size_t i : files) {
    if (i != chosen) rivals.push_back(i);
  }
  if (rivals.empty()) return earlier_call_there ? "newest" : "the only one of this call";
  bool by_socket = it.names_live_socket && std::any_of(rivals.begin(), rivals.end(), [&](auto i) {
                     return !candidates[i].names_live_socket;
                   });
  if (by_socket) return "names the caller's socket";
  std::string as_new;
  bool other_form = false;
  for (std::size_t i : rivals) {
    if (candidates[i].modified != it.modified) continue;
    as_new += (as_new.empty() ? "" : " ") + candidates[i].name;
    other_form = other_form || candidates[i].format != it.format;
  }
  if (as_new.empty()) return "newest";
  return "as new as " + as_new +
         (other_form ? ", and the form that tells most of the line" : ", and first by name");
}

}  // namespace

std::string AgeProblem(std::int64_t modified, std::int64_t now, int max_age_seconds) {
  std::int64_t bound = static_cast<std::int64_t>(max_age_seconds) * kNanosPerSecond;
  std::int64_t age = Difference(now, modified);
  if (age > bound) {
    return "written " + SpanPast(age, max_age_seconds) + " ago, more than " + std::to_string(max_age_seconds) +
           " s before the door started: not this call's drop file";
  }
  std::int64_t ahead = Difference(modified, now);
  if (ahead > kMaxAheadSeconds * kNanosPerSecond) {
    return "dated " + SpanPast(ahead, kMaxAheadSeconds) + " ahead of the clock, more than " +
           std::to_string(kMaxAheadSeconds) + " s: not this call's drop file";
  }
  return {};
}

std::vector<std::size_t> ThisCallsFiles(const std::vector<DropCandidate>& candidates,
                                        std::int64_t now, int max_age_seconds) {
  std::vector<std::size_t> fresh;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (AgeProblem(candidates[i].modified, now, max_age_seconds).empty()) fresh.push_back(i);
  }
  std::vector<std::size_t> files;
  if (fresh.empty()) return files;
  std::int64_t newest = candidates[fresh.front()].modified;
  for (std::size_t i : fresh) newest = std::max(newest, candidates[i].modified);
  for (std::size_t i : fresh) {
    if (Difference(newest, candidates[i].modified) <= kOneCallSpread) files.push_back(i);
  }
  return files;
}

std::optional<std::size_t> ChooseDropFile(const std::vector<DropCandidate>& candidates,
                                          std::int64_t now, int max_age_seconds) {
  std::optional<std::size_t> best;
  for (std::size_t i : ThisCallsFiles(candidates, now, max_age_seconds)) {
    if (!best || Before(candidates[i], candidates[*best])) best = i;
  }
  return best;
}

std::string ChoiceReason(const std::vector<DropCandidate>& candidates, std::size_t chosen,
                         std::int64_t now, int max_age_seconds) {
  if (candidates.size() == 1) return "the only drop file";
  std::vector<std::size_t> files = ThisCallsFiles(candidates, now, max_age_seconds);
  std::string also;
  bool earlier_call_there = false;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (i == chosen) continue;
    also += " " + candidates[i].name;
    if (!AgeProblem(candidates[i].modified, now, max_age_seconds).empty()) {
      also += " (" + AgeText(candidates[i].modified, now) + ")";
    } else if (std::find(files.begin(), files.end(), i) == files.end()) {
      earlier_call_there = true;
    }
  }
  return WhyOfThisCall(candidates, chosen, files, earlier_call_there) + "; also there:" + also;
}

std::string SpanText(std::int64_t nanos) {
  nanos = std::max<std::int64_t>(nanos, 0);
  std::int64_t seconds = WholeUnits(nanos, kNanosPerSecond);
  if (seconds < 2 * kMinute) return std::to_string(seconds) + " s";
  if (seconds < 2 * kHour) return TwoUnits(seconds, kMinute, " min", 1, " s");
  std::int64_t minutes = WholeUnits(nanos, kMinute * kNanosPerSecond);
  if (minutes * kMinute < 2 * kDay) {
    return TwoUnits(minutes * kMinute, kHour, " h", kMinute, " min");
  }
  std::int64_t hours = WholeUnits(nanos, kHour * kNanosPerSecond);
  return TwoUnits(hours * kHour, kDay, " days", kHour, " h");
}

}  // namespace adapter
