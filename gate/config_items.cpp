// The rules of SECURE.DAT's items, and the text that holds them.

#include "gate/config_items.h"

#include <charconv>

#include "gate/dialog.h"
#include "platform/files/item_reader.h"

namespace gate {
namespace {

constexpr char kEscape = 27;
constexpr char kBlank = ' ';
constexpr char kTab = '\t';
constexpr char kLastTyped = '}';
constexpr char kGrave = '`';
constexpr char kComma = ',';
constexpr char kQuote = '"';
constexpr std::string_view kLineEnd = "\r\n";
// Two quoted items and the two commas after them.
constexpr std::size_t kQuotesAndCommas = 6;

bool IsBlank(char c) { return c == kBlank || c == kTab; }

}  // namespace

bool CallerCanType(char c) {
  // "}" is 125, so the tilde (126) and DEL fall out by range. A byte above 127 fails whether char
  // is signed (negative, below the blank) or unsigned (above "}").
  return c == kEscape || (c >= kBlank && c <= kLastTyped && c != kGrave);
}

// Checks length before characters and reports only the first problem. Length is counted in bytes,
// so a multi-byte character counts more than once.
std::string TypingProblem(std::string_view text, int minimum, int maximum, std::string_view what) {
  std::string range = std::to_string(minimum) + " to " + std::to_string(maximum);
  auto length = static_cast<int>(text.size());
  if (length == 0) return std::string(what) + " is empty; a caller types " + range + " characters";
  if (length < minimum || length > maximum) {
    return std::string(what) + " has " + std::to_string(length) + " characters; a caller types " +
           range;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!CallerCanType(text[i])) {
      // Gives the position counted from 1, not the character, because the text may be a secret: a
      // tilde at index 2 is "character 3".
      return std::string(what) + ": character " + std::to_string(i + 1) +
             " cannot be typed (a control character, a grave accent, a tilde or a byte above 126)";
    }
  }
  return {};
}

std::string FileRuleProblem(std::string_view item, std::string_view what) {
  if (item.find(kComma) != std::string_view::npos) {
    return std::string(what) + " holds a comma, which SECURE.DAT reads as the end of an item";
  }
  if (item.find(kQuote) != std::string_view::npos) {
    return std::string(what) + " holds a double quote, which SECURE.DAT reads as a quote mark";
  }
  if (item.find(platform::kCtrlZ) != std::string_view::npos) {
    return std::string(what) + " holds a Ctrl-Z, which SECURE.DAT reads as the end of its text";
  }
  // The test for empty must come first, as front() and back() are undefined on an empty view. An
  // empty item passes here; TypingProblem catches it.
  if (!item.empty() && (IsBlank(item.front()) || IsBlank(item.back()))) {
    return std::string(what) + " begins or ends with a blank, which SECURE.DAT drops";
  }
  return {};
}

std::optional<std::int16_t> PlainLevel(std::string_view text) {
  std::string_view digits = text;
  // Drops one sign only from the copy that is checked. In "+-5" the "-" remains and fails the
  // digit test below, as does a sign alone by its emptiness.
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // from_chars takes no "+", and refuses a value beyond the type.
  if (text.front() == '+') text.remove_prefix(1);
  std::int16_t level = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), level);
  // "32768" is all digits but reports out of range here, so it gives no level instead of wrapping
  // to -32768.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return level;
}

std::string LevelProblem(std::string_view text) {
  // Tests whether there is a level, not its value, so "0" is accepted.
  if (PlainLevel(text)) return {};
  return "the flagged level must be a decimal number in -32768..32767";
}

std::string AccountProblem(std::string_view text) {
  std::string problem = FileRuleProblem(text, "the account number");
  if (problem.empty()) {
    problem = TypingProblem(text, kAccountMinimum, kAccountMaximum, "the account number");
  }
  return problem;
}

std::string PasswordProblem(std::string_view text) {
  std::string problem = TypingProblem(text, kPasswordMinimum, kPasswordMaximum, "the password");
  // front() and back() are valid here because TypingProblem has already refused an empty text. It
  // refuses tabs too, so only the blank is left to test.
  if (problem.empty() && (text.front() == kBlank || text.back() == kBlank)) {
    problem = "the password begins or ends with a blank";
  }
  return problem;
}

// Does not check or escape its items: a comma or quote inside one would break the layout, so they
// must satisfy FileRuleProblem beforehand.
std::string ConfigText(std::string_view account, std::string_view password_item,
                       std::int16_t level) {
  std::string level_text = std::to_string(level);
  // Room for the whole text at once, so no outgrown copy of the items is left.
  std::string text;
  // Counts every character appended below: items of 6 and 10 with level "20" need 6 + 10 + 2 + 6 +
  // 2 = 26. A change to the layout must change this sum too.
  text.reserve(account.size() + password_item.size() + level_text.size() + kQuotesAndCommas +
               kLineEnd.size());
  text += kQuote;
  text += account;
  text += kQuote;
  text += kComma;
  text += kQuote;
  text += password_item;
  text += kQuote;
  text += kComma;
  text += level_text;
  text += kLineEnd;
  return text;
}

}  // namespace gate
