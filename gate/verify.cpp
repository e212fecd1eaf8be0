// The verification dialog: the account number once, the password at most
// twice, then the acceptance or the rejection.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "format1/input_field.h"
#include "gate/dialog.h"
#include "gate/ending.h"
#include "gate/hang_up.h"
#include "gate/password_check.h"
#include "gate/secrets_equal.h"
#include "gate/texts.h"
#include "platform/base/wipe.h"

namespace gate {
namespace {

// Room taken at once for an answer: more than the longest prompt (which the
// field holds first) and the longest answer, so the field never outgrows its
// buffer and leaves an unwiped copy of a partly typed answer behind.
constexpr std::size_t kAnswerRoom = 64;

// One question of the dialog: its prompt and how long the answer may be.
struct Question {
  std::string_view prompt;
  std::int16_t maximum;
  std::int16_t minimum;
};

constexpr Question kAccountQuestion{kAccountPrompt, kAccountMaximum, kAccountMinimum};
constexpr Question kPasswordQuestion{kPasswordPrompt, kPasswordMaximum, kPasswordMinimum};
constexpr Question kSecondPasswordQuestion{kSecondPasswordPrompt, kPasswordMaximum,
                                           kPasswordMinimum};

// The configured secrets are not needed once the answers are compared.
void WipeConfiguredSecrets(GateConfig& config) {
  platform::WipeText(config.account);
  platform::WipeText(config.password);
}

[[noreturn]] void Accept(door::Door& door, GateConfig& config, CallRecord& record,
                         ChallengeTally& tally) {
  WipeConfiguredSecrets(config);
  tally.Accepted(record);
  AcceptCaller(door, record);
}

[[noreturn]] void Reject(door::Door& door, GateConfig& config, CallRecord& record,
                         ChallengeTally& tally, RejectedAt where) {
  WipeConfiguredSecrets(config);
  tally.Failed(FailureKind(where), record);
  RejectCaller(door, record, where);
}

}  // namespace

// A field comes back either on Enter or because a wait was stopped, which
// leaves its bit in AbortWord: so a set bit means the caller gave no answer.
Answer AskAndCompare(door::Door& door, std::string& answer, std::string_view prompt,
                     std::int16_t maximum, std::int16_t minimum, std::string_view configured,
                     bool (*matches)(std::string_view typed, std::string_view configured)) {
  std::string preset(prompt);
  door::InputField(door, answer, kEnter, maximum, minimum, preset);
  Answer result = Answer::kWaitEnded;
  if (door.AbortWord == 0) result = matches(answer, configured) ? Answer::kRight : Answer::kWrong;
  platform::WipeText(answer);
  return result;
}

// Every answer is wiped as soon as it is compared (a wrong first password
// before the second prompt), and the configured secrets before either
// outcome, so none is left in memory during the completion screen or the
// message part. The challenge begins with the title: from then on only an
// acceptance lets the caller go on, whatever ends the door. A caller whom
// other calls locked out since the check before the title is rejected as
// locked out.
void VerifyCaller(door::Door& door, GateConfig& config, CallRecord& record,
                  ChallengeTally& tally) {
  record.output_begun = true;
  record.challenged = true;
  ArmHangUpOnCrash(door);
  PrintLine(door, kTitle);
  PrintLine(door, kMakerLine);
  // The banner goes out before the tally is written, which waits for the
  // disk; the pending entry is in before the account prompt.
  door.io.line.FlushSome();
  if (tally.Enter(record)) {
    WipeConfiguredSecrets(config);
    RejectLockedOut(door, record);
  }

  std::string answer;
  platform::WipeOnExit answer_wipe(answer);
  answer.reserve(kAnswerRoom);
  auto ask = [&](const Question& question, std::string_view configured,
                 bool (*matches)(std::string_view, std::string_view)) {
    return AskAndCompare(door, answer, question.prompt, question.maximum, question.minimum,
                         configured, matches);
  };

  Answer account = ask(kAccountQuestion, config.account, SecretsEqual);
  PrintLine(door, "");
  if (account != Answer::kRight) Reject(door, config, record, tally, RejectedAt::kAccount);

  door.InputFlags |= door::kInputMask | door::kInputWipePreset;
  Answer first = ask(kPasswordQuestion, config.password, PasswordMatches);
  PrintLine(door, "");
  if (first == Answer::kRight) Accept(door, config, record, tally);
  if (first == Answer::kWaitEnded) {
    Reject(door, config, record, tally, RejectedAt::kPasswordFirstTry);
  }

  // The second prompt shows in full: only the mask bit is set again.
  door.InputFlags |= door::kInputMask;
  Answer second = ask(kSecondPasswordQuestion, config.password, PasswordMatches);
  if (second == Answer::kRight) Accept(door, config, record, tally);
  Reject(door, config, record, tally, RejectedAt::kPassword);
}

}  // namespace gate
