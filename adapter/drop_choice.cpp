// The choice between a node's drop files and the age check of the one read.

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

// True when `a` is to be read rather than `b`, both of the newest call.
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

}  // namespace

std::vector<std::size_t> NewestCallFiles(const std::vector<DropCandidate>& candidates) {
  std::vector<std::size_t> files;
  if (candidates.empty()) return files;
  auto newest =
      std::max_element(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
        return a.modified < b.modified;
      })->modified;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (Difference(newest, candidates[i].modified) <= kOneCallSpread) files.push_back(i);
  }
  return files;
}

std::optional<std::size_t> ChooseDropFile(const std::vector<DropCandidate>& candidates) {
  std::optional<std::size_t> best;
  for (std::size_t i : NewestCallFiles(candidates)) {
    if (!best || Before(candidates[i], candidates[*best])) best = i;
  }
  return best;
}

std::string AgeProblem(std::int64_t modified, std::int64_t now, int max_age_seconds) {
  std::int64_t bound = static_cast<std::int64_t>(max_age_seconds) * kNanosPerSecond;
  std::string limit = "more than " + std::to_string(max_age_seconds) + " s";
  std::int64_t age = Difference(now, modified);
  if (age > bound) {
    return "written " + SpanText(age) + " ago, " + limit +
           " before the door started: not this call's drop file";
  }
  std::int64_t ahead = Difference(modified, now);
  if (ahead > bound) {
    return "dated " + SpanText(ahead) + " ahead of the clock, " + limit +
           ": it cannot be told for this call's drop file";
  }
  return {};
}

std::string SpanText(std::int64_t nanos) {
  std::int64_t seconds = nanos / kNanosPerSecond;
  if (seconds < 2 * kMinute) return std::to_string(seconds) + " s";
  if (seconds < 2 * kHour) return TwoUnits(seconds, kMinute, " min", 1, " s");
  if (seconds < 2 * kDay) return TwoUnits(seconds, kHour, " h", kMinute, " min");
  return TwoUnits(seconds, kDay, " days", kHour, " h");
}

}  // namespace adapter
