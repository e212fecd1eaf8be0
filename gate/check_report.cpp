// The report of `gate --check` as the sysop reads it, and its exit status.

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "gate/check.h"
#include "gate/check_parts.h"

namespace gate {
namespace check {

// Collects what the checks find as entries of one report and turns that report into the sysop's
// text and the command's exit status. Checks append through Add or AddError and borrow the text
// helpers for modes, lists and shell words. FormatReport and CheckStatus then read the findings
// without changing them, in the order they were added. Both treat an error, and nothing milder, as
// failure, so "NOT ARMED" and status 1 have to stay together.
constexpr mode_t kModeBits = 07777;

void Add(CheckReport& report, Severity severity, std::string text) {
  report.findings.push_back({severity, std::move(text)});
}

void AddError(CheckReport& report, Harm harm, std::string text) {
  report.findings.push_back({Severity::kError, std::move(text), harm});
}

std::string Joined(const std::vector<std::string>& parts) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // With three parts, i = 1 gets ", " and i = 2, the last, gets " and "; a single part gets no
    // separator and an empty list gives empty text.
    if (i > 0) text += i + 1 == parts.size() ? " and " : ", ";
    text += parts[i];
  }
  return text;
}

std::string ShellWord(std::string_view text) {
  std::string word = "'";
  for (char c : text) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one
      // written and a new quote opened: it's becomes 'it'\''s'.
      word += "'\\''";
    } else {
      word.push_back(c);
    }
  }
  return word + "'";
}

std::string ModeText(mode_t mode) {
  char text[8];
  // The mask drops the file-type bits, so 0100644 prints as "0644"; the at most four octal digits
  // left fit the buffer with their terminator.
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & kModeBits));
  return text;
}

namespace {

// What errors of each kind let happen, as the verdict says it.
std::string_view HarmText(Harm harm) {
  switch (harm) {
    case Harm::kNotChallenged: return "a flagged caller would not be challenged";
    case Harm::kCannotPass: return "no flagged caller could pass";
    case Harm::kOthersPass:
      return "others can put in a SECURE.DAT or a password of their own and pass the gate with it";
    case Harm::kPublishedPass:
      return "anyone who read the example node's published items passes the gate";
    case Harm::kLineElsewhere: return "others can lead the caller's line or drive C elsewhere";
    case Harm::kMessagesLost: return "a rejected caller's message would be lost";
    case Harm::kMessagesOpen: return "others can take away or replace the messages callers leave";
    // Leaves the switch for the general sentence below, which keeps the verdict from ending in
    // nothing.
    case Harm::kUnstated: break;
  }
  return "a flagged caller would not be challenged, or could not pass";
}

// What the report's errors let happen, each kind once, in the order found.
std::string HarmsText(const CheckReport& report) {
  std::vector<Harm> harms;
  for (const Finding& finding : report.findings) {
    if (finding.severity != Severity::kError) continue;
    if (std::find(harms.begin(), harms.end(), finding.harm) == harms.end()) {
      harms.push_back(finding.harm);
    }
  }
  std::string text;
  for (Harm harm : harms) {
    if (!text.empty()) text += "; ";
    text += HarmText(harm);
  }
  return text;
}

}  // namespace
}  // namespace check

int CheckStatus(const CheckReport& report) {
  for (const Finding& finding : report.findings) {
    if (finding.severity == Severity::kError) return 1;
  }
  return 0;
}

std::string FormatReport(const CheckReport& report) {
  // Indexed by the severity's numeric value, so the order here must match the enumerators'; equal
  // widths keep the texts aligned.
  static constexpr std::array<std::string_view, 4> kTags = {"ok     ", "note   ", "warning",
                                                            "ERROR  "};
  std::string text = "gate --check " + report.node_dir.string() + "\n";
  int errors = 0;
  int warnings = 0;
  for (const Finding& finding : report.findings) {
    text += "  ";
    text += kTags[static_cast<std::size_t>(finding.severity)];
    text += "  " + finding.text + "\n";
    errors += finding.severity == Severity::kError ? 1 : 0;
    warnings += finding.severity == Severity::kWarning ? 1 : 0;
  }
  std::string counts = std::to_string(errors) + (errors == 1 ? " error, " : " errors, ") +
                       std::to_string(warnings) + (warnings == 1 ? " warning" : " warnings");
  if (errors > 0) {
    text += "NOT ARMED (" + counts + "): " + check::HarmsText(report) + ".\n";
  } else {
    // An unset level is no error by itself, hence the "?".
    std::string level = report.flagged_level ? std::to_string(*report.flagged_level) : "?";
    text += "Armed (" + counts + "): a caller at level " + level +
            " is challenged and can pass.\n";
  }
  return text;
}

}  // namespace gate
