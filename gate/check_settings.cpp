// The node's settings for `gate --check` that are not the lockout's: the
// board's name the completion screen gives, and the pause after it.

#include <exception>
#include <string>
#include <vector>

#include "gate/board_name.h"
#include "gate/check.h"
#include "gate/check_parts.h"
#include "node/node_files.h"
#include "node/node_settings.h"
#include "platform/base/dos_names.h"
#include "platform/files/file_io.h"

namespace gate::check {
namespace {

// What the completion screen shows without a setting of the node's own.
std::string BoardFallback() {
  return "the board's name the call's drop file gives (" + std::string(node::kCallBoard) +
         ", written by the adapter), else \"" + std::string(kDefaultBoardName) + "\"";
}

// How to give the node a board's name of its own.
std::string BoardRemedy() {
  return "put \"board = Your Board's Name\" in " + std::string(node::kSettings) +
         " (gate --init --board does)";
}

// Judges a board's name `line` that `where` gives.
void JudgeBoardName(std::string_view where, std::string_view line, CheckReport& report) {
  std::string shown = node::CleanBoardName(line);
  std::string problem = node::BoardNameProblem(line);
  if (problem.empty()) {
    Add(report, Severity::kOk,
        "board's name (" + std::string(where) + "): the completion screen returns callers to \"" +
            shown + "\"");
    return;
  }
  Add(report, Severity::kWarning,
      std::string(where) + ": " + problem + "; the completion screen shows " +
          (shown.empty() ? BoardFallback() : "\"" + shown + "\"") + " instead: " + BoardRemedy());
}

// BOARD.DAT of a node made before GATE.INI.
void CheckBoardFile(const platform::Files& files, CheckReport& report) {
  std::string bytes;
  try {
    bytes = platform::ReadSmallFile(files.Resolve(kBoardFile), kBoardFileLimit);
  } catch (const std::exception& failure) {
    Add(report, Severity::kWarning,
        std::string(kBoardFile) + ": " + failure.what() + "; the completion screen shows " +
            BoardFallback() + ": " + BoardRemedy());
    return;
  }
  JudgeBoardName(kBoardFile, node::BoardFileLine(bytes), report);
}

}  // namespace

void CheckPause(const platform::Files& files, CheckReport& report) {
  node::Pause pause = node::ReadNodeSettings(files).pause;
  std::string text;
  switch (pause.kind) {
    case node::Pause::Kind::kOff:
      text = "no pause after the last screen (pause = off): the host's own pause, if it has one";
      break;
    case node::Pause::Kind::kKey:
      text = "after the last screen the gate waits for a key (pause = key)";
      break;
    case node::Pause::Kind::kSeconds:
      text = "after the last screen the gate waits " + std::to_string(pause.seconds) +
             " s or for a key (pause = " + std::to_string(pause.seconds) + ")";
      break;
  }
  Add(report, Severity::kOk, text);
}

// The name is shown as the screen would show it, never as the file holds it.
// Without a name of the node's own the screen shows the default name to
// every caller whose drop file names no board, which is most hosts'.
void CheckBoardName(const platform::Files& files, CheckReport& report) {
  if (std::optional<std::string> board = node::ReadNodeSettings(files).board) {
    JudgeBoardName(std::string(node::kSettings) + " board", *board, report);
    return;
  }
  if (platform::FindEntry(files.Base(), kBoardFile)) {
    CheckBoardFile(files, report);
    return;
  }
  Add(report, Severity::kWarning,
      "no board's name set: the completion screen shows " + BoardFallback() + ": " +
          BoardRemedy());
}

}  // namespace gate::check
