// The outcome record's text, read and written.

#include "node/outcome.h"

#include <time.h>

#include <array>
#include <charconv>
#include <exception>

#include "node/node_files.h"
#include "node/node_writes.h"
#include "platform/files/file_io.h"

namespace node {
namespace {

// Writes a call's outcome as key=value lines and reads it back strictly. OutcomeText and
// ParseOutcome mirror each other: they share the keys, the words of this table and the id built by
// CallId, so a change to one side needs the same change on the other. WriteOutcome and ReadOutcome
// tie that text to the node's file. Writing lets a failure through to the caller, while reading
// turns it into no record.
constexpr std::array<std::pair<CallEnd, std::string_view>, 4> kEndWords{{
    {CallEnd::kPassedBy, "passed-by"},
    {CallEnd::kAccepted, "accepted"},
    {CallEnd::kRejected, "rejected"},
    {CallEnd::kNotChallenged, "not-challenged"},
}};
constexpr std::int64_t kMsPerSecond = 1000;
// A record is a few short lines.
constexpr std::size_t kRecordLimit = 4096;
constexpr std::int64_t kNsPerMs = 1000000;

// A whole decimal number, or empty.
template <typename Number>
std::optional<Number> WholeNumber(std::string_view text) {
  Number value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is no digit, so `end` must be checked as well:
  // "12x" would otherwise read as 12. A number too large for the type comes back as an error. A
  // leading minus is accepted.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return {};
  return value;
}

// One field value: no line end may come into the record from a name.
std::string OneLine(std::string_view text) {
  std::string line;
  // Line ends are dropped, not replaced: "A\nB" is written as "AB". Left in, the rest of the name
  // would stand as a line of its own, and ParseOutcome would refuse the record or misread it.
  for (char c : text) {
    if (c != '\n' && c != '\r') line += c;
  }
  return line;
}

}  // namespace

std::string CallId(const Outcome& outcome) {
  return std::to_string(outcome.started_ms) + "-" + std::to_string(outcome.process);
}

std::string_view CallEndWord(CallEnd end) {
  for (const auto& [value, word] : kEndWords) {
    if (value == end) return word;
  }
  // Reached only by a value outside the table; the word matches the default of Outcome::end.
  return "not-challenged";
}

std::string OutcomeText(const Outcome& outcome) {
  return "call=" + CallId(outcome) + "\nstarted=" + std::to_string(outcome.started_ms) +
         "\nended=" + std::to_string(outcome.ended_ms) + "\nuser=" + OneLine(outcome.user) +
         "\nname=" + OneLine(outcome.name) + "\noutcome=" + std::string(CallEndWord(outcome.end)) +
         "\nhang-up=" + (outcome.hang_up ? "yes" : "no") + "\n";
}

// Every key must be there once and read; anything else makes no record.
std::optional<Outcome> ParseOutcome(std::string_view bytes) {
  Outcome outcome;
  std::string call;
  // One bit for each key, 1 to 64; together they make 0x7f. A new key needs the next bit and a
  // wider kAll.
  unsigned seen = 0;
  constexpr unsigned kAll = 0x7f;
  while (!bytes.empty()) {
    std::size_t end = bytes.find('\n');
    // The last line needs its LF too, so a record cut off inside a line is refused.
    if (end == std::string_view::npos) return {};
    std::string_view line = bytes.substr(0, end);
    bytes.remove_prefix(end + 1);
    std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return {};
    std::string_view key = line.substr(0, equals);
    std::string_view value = line.substr(equals + 1);
    unsigned bit = 0;
    if (key == "call") {
      bit = 1;
      call = std::string(value);
      // Only the process id is taken from here. The part before the dash is checked at the end,
      // against `started`.
      std::size_t dash = value.find('-');
      auto process = dash == std::string_view::npos ? std::nullopt
                                                    : WholeNumber<long>(value.substr(dash + 1));
      if (!process) return {};
      outcome.process = *process;
    } else if (key == "started" || key == "ended") {
      bit = key == "started" ? 2 : 4;
      auto ms = WholeNumber<std::int64_t>(value);
      if (!ms) return {};
      (key == "started" ? outcome.started_ms : outcome.ended_ms) = *ms;
    } else if (key == "user") {
      bit = 8;
      outcome.user = std::string(value);
    } else if (key == "name") {
      bit = 16;
      outcome.name = std::string(value);
    } else if (key == "outcome") {
      bit = 32;
      bool known = false;
      for (const auto& [end_value, word] : kEndWords) {
        if (word == value) {
          outcome.end = end_value;
          known = true;
        }
      }
      if (!known) return {};
    } else if (key == "hang-up") {
      bit = 64;
      if (value != "yes" && value != "no") return {};
      outcome.hang_up = value == "yes";
    } else {
      return {};
    }
    if ((seen & bit) != 0) return {};
    seen |= bit;
  }
  // The id is compared last because the keys may come in any order. "call=1000-42" with
  // "started=1001" makes no record.
  if (seen != kAll || call != CallId(outcome)) return {};
  return outcome;
}

std::optional<Outcome> ReadOutcome(const std::filesystem::path& node) {
  try {
    // EntryPath stands inside the try as well, so whatever it or the read throws gives an empty
    // result; the caller cannot tell a missing record from a broken one.
    return ParseOutcome(
        platform::ReadSmallFile(EntryPath(node, kOutcome), kRecordLimit, platform::FinalLink::kRefuse));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void WriteOutcome(const std::filesystem::path& node, const Outcome& outcome) {
  // EntryPath gives the entry already there in any letter case, so an old record is replaced and
  // does not stay beside the new one.
  ReplaceFile(EntryPath(node, kOutcome), OutcomeText(outcome));
}

std::int64_t WallClockMs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // Widened before the multiplication, so the product is made in 64 bits. 5 s and 250000000 ns
  // give 5250. This clock can be set back, so a later call may return a smaller number.
  return static_cast<std::int64_t>(now.tv_sec) * kMsPerSecond + now.tv_nsec / kNsPerMs;
}

}  // namespace node
