#include <cstdint>
#include <string>

#include "format1/input_field.h"
#include "gate/dialog.h"
#include "gate/ending.h"
#include "gate/password_check.h"
#include "gate/secrets_equal.h"
#include "gate/texts.h"

namespace gate {

// The answers are compared as they came back, also after an abort: a caller
// whose wait was stopped gives empty answers and is normally rejected.
void VerifyCaller(door::Door& door, const GateConfig& config, CallRecord& record) {
  record.output_begun = true;
  PrintLine(door, kTitle);
  PrintLine(door, kMakerLine);

  std::string account;
  std::string account_prompt(kAccountPrompt);
  door::InputField(door, account, kEnter, kAccountMaximum, kAccountMinimum, account_prompt);
  PrintLine(door, "");
  if (!SecretsEqual(account, config.account)) RejectCaller(door, record, RejectedAt::kAccount);

  door.InputFlags |= door::kInputMask | door::kInputWipePreset;
  std::string password;
  std::string password_prompt(kPasswordPrompt);
  door::InputField(door, password, kEnter, kPasswordMaximum, kPasswordMinimum, password_prompt);
  PrintLine(door, "");
  if (PasswordMatches(password, config.password)) AcceptCaller(door, record);

  // The second prompt shows in full: only the mask bit is set again.
  door.InputFlags |= door::kInputMask;
  std::string second_prompt(kSecondPasswordPrompt);
  door::InputField(door, password, kEnter, kPasswordMaximum, kPasswordMinimum, second_prompt);
  if (PasswordMatches(password, config.password)) AcceptCaller(door, record);
  RejectCaller(door, record, RejectedAt::kPassword);
}

}  // namespace gate
