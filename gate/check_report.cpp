// The report of `gate --check` as the sysop reads it, and its exit status.

#include <array>
#include <cstdio>
#include <string>
#include <string_view>

#include "gate/check.h"
#include "gate/check_parts.h"

namespace gate {
namespace check {

// Keeps the permission bits with set-user-ID, set-group-ID and sticky, and drops the file type
// that st_mode carries above them: 0100644 becomes "0644".
constexpr mode_t kModeBits = 07777;

void Add(CheckReport& report, Severity severity, std::string text) {
  report.findings.push_back({severity, std::move(text)});
}

std::string ModeText(mode_t mode) {
  // Four octal digits and the terminating null are the most the masked value needs, so nothing is
  // cut.
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & kModeBits));
  return text;
}

}  // namespace check

// A warning leaves the status at 0. FormatReport picks its closing line by the same severity, so
// the two must change together.
int CheckStatus(const CheckReport& report) {
  for (const Finding& finding : report.findings) {
    if (finding.severity == Severity::kError) return 1;
  }
  return 0;
}

std::string FormatReport(const CheckReport& report) {
  // Indexed by the numeric value of Severity, without a bounds check: the order must follow the
  // enum. Equal widths keep the texts aligned.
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
    text += "NOT ARMED (" + counts +
            "): a flagged caller would not be challenged, or could not pass.\n";
  } else {
    // A report without a flagged level still gets its closing line, with "?" in place of the
    // number.
    std::string level = report.flagged_level ? std::to_string(*report.flagged_level) : "?";
    text += "Armed (" + counts + "): a caller at level " + level +
            " is challenged and can pass.\n";
  }
  return text;
}

}  // namespace gate
