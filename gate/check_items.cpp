// The judge of SECURE.DAT's three items for `gate --check`: it looks at what
// the gate's own reader returned and at what each item took of the text, and
// never shows an item.

#include <crypt.h>

#include <array>
#include <exception>
#include <string>
#include <string_view>

#include "gate/check.h"
#include "gate/check_parts.h"
#include "gate/config_items.h"
#include "gate/dialog.h"
#include "gate/gate_config.h"
#include "gate/password_check.h"
#include "gate/texts.h"
#include "platform/base/wipe.h"
#include "platform/files/item_reader.h"

namespace gate {
namespace check {
namespace {

using platform::ItemEnd;
using platform::ItemSpan;

constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kBlanksAndLineEnds = " \t\r\n";
// What to do about items that do not serve.
constexpr std::string_view kWriteAgain = "write the items again: gate --init --force";

// True when item `index` was a line of blanks of its own: each line end ends
// an item, so such a line is an empty item and the items after it move up.
bool IsBlankLine(const ConfigSpans& spans, std::size_t index) {
  const ItemSpan& item = spans.items[index];
  bool began_line = index == 0 || spans.items[index - 1].end == ItemEnd::kLineEnd;
  return began_line && !item.quoted && item.end == ItemEnd::kLineEnd &&
         item.text.find_first_not_of(kBlanks) == std::string_view::npos;
}

// A blank line anywhere among the three items shifts the ones after it.
bool HasBlankLine(const ConfigSpans& spans) {
  for (std::size_t i = 0; i < spans.items.size(); ++i) {
    if (IsBlankLine(spans, i)) return true;
  }
  return false;
}

// An item the caller types: an error when no caller can type it to the end
// (Enter is refused below the minimum, keys past the maximum are refused,
// and a field that did not end with Enter is never compared), otherwise its
// length under `label`. True when a caller can type it.
bool CheckTyping(std::string_view item, int minimum, int maximum, std::string_view what,
                 std::string_view label, std::string_view after, CheckReport& report) {
  std::string problem = TypingProblem(item, minimum, maximum, what);
  if (!problem.empty()) {
    AddError(report, Harm::kCannotPass,
             problem + ", so no caller can type it to the end and every flagged caller is"
                       " rejected; " + std::string(kWriteAgain));
    return false;
  }
  Add(report, Severity::kOk,
      std::string(label) + ": " + std::to_string(item.size()) + " characters a caller can type (" +
          std::to_string(minimum) + " to " + std::to_string(maximum) + ")" + std::string(after));
  return true;
}

// The account number is typed in clear, at most once.
void CheckAccount(std::string_view account, CheckReport& report) {
  CheckTyping(account, kAccountMinimum, kAccountMaximum, "item 1 (the account number)",
              "account number (item 1)", "", report);
}

struct MethodName {
  std::string_view prefix;
  std::string_view name;
};

// Names of the methods libcrypt knows, by the prefix of their hashes.
constexpr std::array<MethodName, 12> kMethodNames = {{
    {"$y$", "yescrypt"},
    {"$gy$", "gost-yescrypt"},
    {"$7$", "scrypt"},
    {"$2b$", "bcrypt"},
    {"$2y$", "bcrypt"},
    {"$2a$", "bcrypt"},
    {"$2x$", "bcrypt"},
    {"$6$", "SHA-512"},
    {"$5$", "SHA-256"},
    {"$1$", "MD5"},
    {"$md5", "SunMD5"},
    {"$sha1", "SHA-1"},
}};

// The method a hash names, for the sysop; "crypt(3)" when its prefix is unknown.
std::string MethodOf(std::string_view hash) {
  for (const MethodName& method : kMethodNames) {
    if (hash.starts_with(method.prefix)) return std::string(method.name);
  }
  return "crypt(3)";
}

// libcrypt's own verdict on a hash's method and cost; its copy of the item
// is wiped.
int SaltCheck(std::string_view hash) {
  std::string text(hash);
  platform::WipeOnExit wipe(text);
  return crypt_checksalt(text.c_str());
}

// A hash no password can match locks every flagged caller out; an old or
// cheap one is only a warning.
void CheckHash(std::string_view hash, CheckReport& report, HashCheck can_match) {
  std::string method = MethodOf(hash);
  if (!can_match(hash)) {
    AddError(report, Harm::kCannotPass,
             "item 2 (the password) is a " + method +
                 " hash that this system's libcrypt cannot check (cut short, lengthened or"
                 " spoilt): no password matches it; make a new hash: gate --init --force");
    return;
  }
  Add(report, Severity::kOk,
      "password (item 2): a " + method + " hash; this system's libcrypt checks it");
  int verdict = SaltCheck(hash);
  if (verdict == CRYPT_SALT_METHOD_LEGACY) {
    Add(report, Severity::kWarning,
        "the password hash is of an old method (" + method +
            ") that libcrypt keeps for old hashes only: make a yescrypt one"
            " (gate --init --force)");
  } else if (verdict == CRYPT_SALT_TOO_CHEAP) {
    Add(report, Severity::kWarning,
        "the password hash is cheaper to try than this system wants for new hashes:"
        " make a new one (gate --init --force)");
  }
  Add(report, Severity::kNote,
      "the password a hash was made from must have 8 to 30 characters a caller can type;"
      " that cannot be read from the hash");
}

// The password item as libcrypt sees it: a hash, a hash turned off, or a
// clear password a caller must be able to type.
void CheckPassword(std::string_view password, CheckReport& report, HashCheck can_match) {
  switch (ClassifyPasswordItem(password)) {
    case PasswordItem::kHash: CheckHash(password, report, can_match); return;
    case PasswordItem::kDisabledHash:
      AddError(report, Harm::kCannotPass,
               "item 2 (the password) is a hash of a method this system's libcrypt has turned"
               " off: no password matches it; make a new hash: gate --init --force");
      return;
    case PasswordItem::kClear: break;
  }
  if (!CheckTyping(password, kPasswordMinimum, kPasswordMaximum, "item 2 (the password)",
                   "password (item 2)", ", kept in the clear", report)) {
    return;
  }
  if (password.front() == '$') {
    Add(report, Severity::kNote,
        "item 2 begins with \"$\" but libcrypt takes it for no hash, so it is a clear password,"
        " typed as it stands");
  }
  Add(report, Severity::kWarning,
      "the password is kept in the clear: anyone who can read SECURE.DAT can read it"
      " (store a hash: gate --init --force)");
}

// True when `text` is wholly a number of another form than a plain decimal
// one, which the number reader takes as a whole: a fraction or an exponent
// ("20.0", "2E1"). Hexadecimal and octal ("&H14") are no numbers to it.
bool OtherNumberForm(std::string_view text) {
  return text.find_first_of("0123456789") != text.npos &&
         text.find_first_not_of("+-.0123456789EeDd") == text.npos;
}

// The level read from a text that is not a number is shown only when it is
// 0: a password that slid into item 3 must not show through the digits it
// begins with.
void CheckLevel(std::string_view text, std::int16_t level, CheckReport& report) {
  std::string as_read = "the gate reads it as level " + std::to_string(level);
  std::string pass_by = ", so callers of the level you meant pass by unchallenged; give the level"
                        " as a decimal number: gate --init --force";
  if (text.empty()) {
    AddError(report, Harm::kNotChallenged,
             "item 3 (the flagged level) is empty: " + as_read + pass_by);
    return;
  }
  if (!PlainLevel(text)) {
    if (!OtherNumberForm(text)) {
      AddError(report, Harm::kNotChallenged,
               "item 3 (the flagged level) is not a number: " +
                   (level == 0 ? as_read
                               : std::string("the gate reads only the digits it begins with")) +
                   pass_by);
      return;
    }
    Add(report, Severity::kWarning,
        "item 3 (the flagged level) is not a plain decimal number; " + as_read);
  }
  Add(report, Severity::kOk,
      "flagged level " + std::to_string(level) + " (item 3): a caller at level " +
          std::to_string(level) + " is asked for the account number and the password");
}

// Items still those of the example node let in whoever read its README:
// the password is the secret, so it alone makes the node open; the items
// are never shown.
void CheckPublishedItems(const GateConfig& config, CheckReport& report, PasswordCheck matches) {
  if (!matches(kPublishedPassword, config.password)) return;
  std::string which = config.account == kPublishedAccount
                          ? "the account number and the password are those of the example node"
                          : "the password is that of the example node";
  AddError(report, Harm::kPublishedPass,
           std::string(kConfigFile) + ": " + which +
               ", printed in its README for everyone to read; choose items of your own:"
               " gate --init --force");
}

}  // namespace

bool ReadItems(platform::ItemReader& reader, GateConfig& config, ConfigSpans& spans,
               CheckReport& report) {
  try {
    config = ReadConfigItems(reader, &spans);
  } catch (const std::exception& failure) {
    AddError(report, Harm::kNotChallenged,
             std::string("the gate would end quietly: ") + failure.what() + "; " +
                 std::string(kWriteAgain));
    return false;
  }
  report.flagged_level = config.flagged_level;
  return true;
}

void JudgeItems(const GateConfig& config, const ConfigSpans& spans, CheckReport& report,
                HashCheck can_match, PasswordCheck matches) {
  if (HasBlankLine(spans)) {
    Add(report, Severity::kNote,
        "SECURE.DAT has a blank line among its items: a line end ends an item, so the blank line"
        " is an empty item and the items after it move up one place");
  }
  CheckLevel(spans.items[2].text, config.flagged_level, report);
  CheckAccount(config.account, report);
  CheckPassword(config.password, report, can_match);
  CheckPublishedItems(config, report, matches);
  if (spans.rest.find_first_not_of(kBlanksAndLineEnds) != std::string_view::npos) {
    Add(report, Severity::kNote, "SECURE.DAT goes on after item 3; the gate does not read that");
  }
}

}  // namespace check

void CheckConfigItems(std::string_view bytes, CheckReport& report, HashCheck can_match,
                      PasswordCheck matches) {
  platform::ItemReader reader{std::string(bytes)};
  GateConfig config;
  ConfigSpans spans;
  if (check::ReadItems(reader, config, spans, report)) {
    check::JudgeItems(config, spans, report, can_match, matches);
  }
}

}  // namespace gate
