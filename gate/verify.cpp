// The verification dialog: the account number once, the password at most
// twice, then the acceptance or the rejection.

#include <cstddef>
#include <cstdint>
#include <string>

#include "format1/input_field.h"
#include "gate/dialog.h"
#include "gate/ending.h"
#include "gate/hang_up.h"
#include "gate/password_check.h"
#include "gate/secrets_equal.h"
#include "gate/texts.h"
#include "platform/process/wipe.h"

namespace gate {
namespace {

// Room taken at once for an answer: more than the longest prompt (which the
// field holds first) and the longest answer, so the field never outgrows its
// buffer and leaves an unwiped copy of a partly typed answer behind.
constexpr std::size_t kAnswerRoom = 64;

// The configured secrets are not needed once the answers are compared.
void WipeConfiguredSecrets(GateConfig& config) {
  platform::WipeText(config.account);
  platform::WipeText(config.password);
}

}  // namespace

// The answers are compared as they came back, also after an abort: a caller
// whose wait was stopped gives empty answers and is normally rejected. Every
// secret, typed or configured, is wiped as soon as its comparison is done, so
// none is left in memory during the completion screen or the message part.
// The challenge begins with the title: from then on only an acceptance lets
// the caller go on, whatever ends the door.
void VerifyCaller(door::Door& door, GateConfig& config, CallRecord& record) {
  record.output_begun = true;
  record.challenged = true;
  ArmHangUpOnCrash(door);
  PrintLine(door, kTitle);
  PrintLine(door, kMakerLine);

  std::string account;
  platform::WipeOnExit account_wipe(account);
  account.reserve(kAnswerRoom);
  std::string account_prompt(kAccountPrompt);
  door::InputField(door, account, kEnter, kAccountMaximum, kAccountMinimum, account_prompt);
  PrintLine(door, "");
  bool account_right = SecretsEqual(account, config.account);
  platform::WipeText(account);
  if (!account_right) {
    WipeConfiguredSecrets(config);
    RejectCaller(door, record, RejectedAt::kAccount);
  }

  door.InputFlags |= door::kInputMask | door::kInputWipePreset;
  std::string password;
  platform::WipeOnExit password_wipe(password);
  password.reserve(kAnswerRoom);
  std::string password_prompt(kPasswordPrompt);
  door::InputField(door, password, kEnter, kPasswordMaximum, kPasswordMinimum, password_prompt);
  PrintLine(door, "");
  if (PasswordMatches(password, config.password)) {
    platform::WipeText(password);
    WipeConfiguredSecrets(config);
    AcceptCaller(door, record);
  }

  // The second prompt shows in full: only the mask bit is set again.
  door.InputFlags |= door::kInputMask;
  std::string second_prompt(kSecondPasswordPrompt);
  door::InputField(door, password, kEnter, kPasswordMaximum, kPasswordMinimum, second_prompt);
  bool password_right = PasswordMatches(password, config.password);
  platform::WipeText(password);
  WipeConfiguredSecrets(config);
  if (password_right) AcceptCaller(door, record);
  RejectCaller(door, record, RejectedAt::kPassword);
}

}  // namespace gate
