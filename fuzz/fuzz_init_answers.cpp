// Fuzzes the rules `gate --init` refuses its answers by (the level, the
// account number, the password, the board's name) and the texts it writes:
// whatever the rules let through must come back exactly through the gate's
// own readers. Pure functions over bytes; no file is written.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "gate/board_name.h"
#include "gate/check.h"
#include "gate/config_items.h"
#include "gate/dialog.h"
#include "gate/gate_config.h"
#include "platform/base/failure.h"
#include "platform/files/item_reader.h"

namespace {

using fuzz::Check;
using fuzz::Take;

constexpr char kBlank = ' ';

// The next field of the input: a length byte, then that many bytes (or what
// is left).
std::string TakeField(std::string_view& input) {
  std::size_t length = Take(input);
  std::string field(input.substr(0, length));
  input.remove_prefix(field.size());
  return field;
}

void CheckLevelRule(const std::string& level) {
  Check(gate::LevelProblem(level).empty() == gate::PlainLevel(level).has_value(),
        "the level's rule and its reading disagree");
}

void CheckTypedRules(const std::string& account, const std::string& password) {
  if (gate::AccountProblem(account).empty()) {
    Check(gate::TypingProblem(account, gate::kAccountMinimum, gate::kAccountMaximum, "a").empty(),
          "an account number no caller can type is let through");
    Check(gate::FileRuleProblem(account, "a").empty(),
          "an account number the file would misread is let through");
  }
  if (gate::PasswordProblem(password).empty()) {
    Check(gate::TypingProblem(password, gate::kPasswordMinimum, gate::kPasswordMaximum, "p")
              .empty(),
          "a password no caller can type is let through");
    Check(password.front() != kBlank && password.back() != kBlank,
          "a password with a blank at an end is let through");
  }
}

// A name the rule lets through is shown as it was given.
void CheckBoardRule(const std::string& board) {
  if (!gate::BoardNameProblem(board).empty()) return;
  std::string file = gate::BoardFileText(board);
  Check(gate::CleanBoardName(gate::BoardFileLine(file)) == board,
        "a board's name comes back otherwise from BOARD.DAT");
}

// Items the rules let through read back exactly, and the check finds them
// where they were put.
void CheckRoundTrip(const std::string& account, const std::string& password_item,
                    const std::string& level_text) {
  std::optional<std::int16_t> level = gate::PlainLevel(level_text);
  if (!level || !gate::AccountProblem(account).empty() ||
      !gate::FileRuleProblem(password_item, "p").empty()) {
    return;
  }
  std::string text = gate::ConfigText(account, password_item, *level);
  platform::ItemReader reader(text);
  gate::ConfigSpans spans;
  gate::GateConfig config;
  try {
    config = gate::ReadConfigItems(reader, &spans);
  } catch (const platform::RunTimeFailure&) {
    Check(false, "the text ConfigText writes does not read");
  }
  Check(config.account == account, "the account number does not read back");
  Check(config.password == password_item, "the password item does not read back");
  Check(config.flagged_level == *level, "the level does not read back");
  Check(spans.rest.empty(), "something is left after the three items");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string level = TakeField(input);
  std::string account = TakeField(input);
  std::string password = TakeField(input);
  std::string board(input);
  CheckLevelRule(level);
  CheckTypedRules(account, password);
  CheckBoardRule(board);
  CheckRoundTrip(account, password, level);
  return 0;
}
