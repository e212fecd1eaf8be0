// The one line a run leaves in the system log, and its priority.

#include "gate/audit.h"

#include <syslog.h>

#include <array>
#include <cstdint>
#include <string_view>

#include "format1/door.h"
#include "platform/base/hex_digits.h"

namespace gate {
namespace {

// Longer lines are cut: log daemons cut them anyway, somewhere less clear.
constexpr std::size_t kLineMaximum = 1000;
constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7f;

struct WaitName {
  std::int16_t bit;
  std::string_view words;
};

// The abort word's bits in the order a sysop looks for them.
constexpr std::array<WaitName, 4> kWaitNames = {{
    {door::kAbortCarrier, "carrier lost"},
    {door::kAbortTimeLimit, "time limit"},
    {door::kAbortIdle, "idle"},
    {door::kAbortLocalKey, "operator's abort key"},
}};

// `text` with every byte but printable ASCII written as \xNN: the control
// bytes (C0, DEL, and C1, which terminals obey as they obey ESC) and all
// else above 0x7F. The byte is compared, not the char, whose sign differs
// between machines.
std::string EscapeControlBytes(std::string_view text) {
  std::string out;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= kFirstPrintable && byte < kDelete) {
      out.push_back(c);
      continue;
    }
    out += "\\x";
    out.push_back(platform::kUpperHexDigits[byte >> 4]);
    out.push_back(platform::kUpperHexDigits[byte & 0xf]);
  }
  return out;
}

std::string LineWords(const std::optional<platform::LineKind>& line) {
  if (!line) return "line not opened";
  switch (*line) {
    case platform::LineKind::kNone: return "line local";
    case platform::LineKind::kSerialDevice: return "line serial device";
    case platform::LineKind::kPseudoTerminal: return "line pseudo-terminal";
    case platform::LineKind::kSocket: return "line socket";
  }
  return "line unknown";
}

// The waits the abort word says were stopped, joined by "and"; a hang-up
// signal is what lost the carrier when one came.
std::string WaitWords(const CallRecord& record) {
  std::string words;
  for (const WaitName& wait : kWaitNames) {
    if ((record.abort_word & wait.bit) == 0) continue;
    if (!words.empty()) words += " and ";
    bool by_signal = wait.bit == door::kAbortCarrier && record.hang_up_signal;
    words += by_signal ? std::string_view("hang-up signal") : wait.words;
  }
  return words;
}

// How many lines, as the line says it.
std::string LinesWords(int lines) {
  return "message of " + std::to_string(lines) + (lines == 1 ? " line" : " lines");
}

// A message that could not be saved is named as lost, with the reason: the
// sysop must not read it as one the caller left empty.
std::string MessageWords(const CallRecord& record) {
  if (!record.message_lost.empty()) {
    std::string lost = record.message_lines < 0 ? "message" : LinesWords(record.message_lines);
    return lost + " lost: " + record.message_lost;
  }
  if (record.message_lines < 0) return "no message";
  return LinesWords(record.message_lines);
}

// A locked-out caller was asked nothing: the words say until when, and why.
std::string LockedOutWords(const CallRecord& record) {
  return "locked out until " + record.locked_until + " after " +
         std::to_string(record.lock_failures) +
         (record.lock_failures == 1 ? " failed challenge" : " failed challenges");
}

std::string RejectedWords(const CallRecord& record) {
  switch (record.rejected_at) {
    case RejectedAt::kAccount: return "rejected at the account number";
    case RejectedAt::kPasswordFirstTry: return "rejected at the password (after one try)";
    case RejectedAt::kLockedOut: return LockedOutWords(record);
    case RejectedAt::kPassword: break;
  }
  return "rejected at the password (after two tries)";
}

std::string OutcomeWords(const CallRecord& record) {
  std::string words;
  switch (record.outcome) {
    case Outcome::kPassedBy: words = "passed by (level not flagged)"; break;
    case Outcome::kAccepted: words = "accepted"; break;
    case Outcome::kRejected: words = RejectedWords(record); break;
    case Outcome::kQuietEnding: words = "quiet ending, caller not challenged"; break;
    case Outcome::kChallengeFailure:
      words = "rejected by a run-time failure during the challenge";
      break;
  }
  std::string waits = WaitWords(record);
  if (!waits.empty()) words += " (wait ended: " + waits + ")";
  if (record.outcome == Outcome::kRejected && record.rejected_at != RejectedAt::kLockedOut) {
    words += ", " + MessageWords(record);
  }
  if (record.outcome == Outcome::kQuietEnding || record.outcome == Outcome::kChallengeFailure) {
    words += ": " + (record.failure.empty() ? std::string("unknown failure") : record.failure);
  }
  if (record.password_hash_disabled) {
    words += "; SECURE.DAT: item 2 is a hash of a method this system's libcrypt has turned off,"
             " so no password matches it";
  }
  if (!record.lockout_note.empty()) words += "; lockout: " + record.lockout_note;
  return words;
}

}  // namespace

std::string AuditLine(const CallRecord& record, const RunPlace& place) {
  std::string line = "node " + place.node_dir.string() + ", " + LineWords(place.line);
  if (record.door_file_read) {
    line += ", speed " + std::to_string(record.speed) + ", level " + std::to_string(record.level);
  }
  line += ": " + OutcomeWords(record);
  line = EscapeControlBytes(line);
  if (line.size() > kLineMaximum) line = line.substr(0, kLineMaximum - 3) + "...";
  return line;
}

int AuditPriority(const CallRecord& record) {
  if (record.outcome == Outcome::kQuietEnding || record.outcome == Outcome::kChallengeFailure ||
      record.password_hash_disabled || record.tally_failed) {
    return LOG_ERR;
  }
  if (record.outcome == Outcome::kRejected) return LOG_NOTICE;
  return LOG_INFO;
}

CallRecord SetUpFailure(const std::string& cause) {
  CallRecord record;
  record.outcome = Outcome::kQuietEnding;
  record.failure = cause;
  return record;
}

}  // namespace gate
