// The gate's endings, and PrintLine, the one-line output its screens use.

#include "gate/ending.h"

#include <exception>

#include "format1/print_coded.h"
#include "platform/base/failure.h"
#include "platform/files/files.h"
#include "tools2/watchdogs.h"

namespace gate {
namespace {

constexpr std::int16_t kOneLineEnd = 1;

}  // namespace

void PrintLine(door::Door& door, std::string_view text) {
  door::PrintCoded(door, text, kOneLineEnd);
}

// A file that fails to close must not turn a finished call into the error
// ending, which would close the line a second time.
void EndRun(door::Door& door, int exit_code) {
  door.io.console.Refresh();
  try {
    platform::EndProgram(door.io.files, exit_code);
  } catch (const std::exception&) {
    throw platform::ProgramEnded{exit_code};
  }
}

void ResetCallerColors(door::Door& door) { door.io.line.SendText(door::ResetText(door)); }

// Each step is guarded on its own so a failing close of the files still
// gives the line back.
void ErrorEnding(door::Door& door, bool output_begun) noexcept {
  try {
    door.io.files.CloseAll();
  } catch (const std::exception&) {
    // Nothing is shown or sent: the end stays quiet.
  }
  try {
    if (output_begun) ResetCallerColors(door);
  } catch (const std::exception&) {
    // The line is still given back below.
  }
  try {
    door::CloseLine(door);
  } catch (const std::exception&) {
    // As above.
  }
}

}  // namespace gate
