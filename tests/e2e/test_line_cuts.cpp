// The caller's line cut at every point of a full flagged call of the real
// door (an account, two wrong passwords, the rejection, yes, three message
// lines): after each byte the caller sends, and inside each stage of what the
// door sends. Every run must end within two seconds of the cut with exit code
// 0, leave the message file unlocked and holding exactly what the carrier-loss
// rules give, leave no stray files, and give the operator's terminal back.

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/door_texts.h"
#include "e2e/exit_checks.h"
#include "e2e/fault_checks.h"
#include "e2e/harness.h"

namespace {

using e2e::CallSetup;
using e2e::DoorRun;
using e2e::Millis;
using e2e::NodeDir;
using namespace e2e::door_texts;

constexpr std::string_view kEarlier = "earlier\r\n";
constexpr std::string_view kLineEnd = "\r\n";
constexpr char kEnter = '\r';
constexpr int kMessageLines = 3;
constexpr Millis kEndWithin{2000};
constexpr std::size_t kWorkers = 8;

// One input of the call and how the door shows what is typed into it.
enum class Shown { kClear, kMasked, kNotShown };
struct Input {
  std::string keys;
  Shown shown;
};

const std::vector<Input>& Call() {
  static const std::vector<Input> call = {
      {"1234\r", Shown::kClear},     {"wrongpw1\r", Shown::kMasked},
      {"wrongpw2\r", Shown::kMasked}, {"y", Shown::kNotShown},
      {"alpha 1\r", Shown::kClear},  {"beta 2\r", Shown::kClear},
      {"gamma 3\r", Shown::kClear},
  };
  return call;
}

// Every byte the caller sends, in order.
std::string CallBytes() {
  std::string bytes;
  for (const Input& input : Call()) bytes += input.keys;
  return bytes;
}

// The message file after a cut that came once the door had taken the first
// `typed` bytes of the call, worked out from the carrier-loss rules: nothing
// is touched before the answer opened the message; every finished line is
// there; the line the cut ended is appended as it stood, and when it was not
// empty and a line was still due, that line comes back empty at once and is
// appended too, which ends the message.
std::string ExpectedMessageFile(std::size_t typed) {
  const std::string bytes = CallBytes();
  const std::size_t answer = bytes.find('y');
  std::string file(kEarlier);
  if (typed <= answer) return file;
  const std::string message = bytes.substr(answer + 1, typed - answer - 1);
  int lines = 0;
  std::size_t start = 0;
  for (std::size_t end; (end = message.find(kEnter, start)) != std::string::npos;
       start = end + 1) {
    file += message.substr(start, end - start);
    file += kLineEnd;
    ++lines;
  }
  if (lines == kMessageLines) return file;
  const std::string partial = message.substr(start);
  file += partial;
  file += kLineEnd;
  if (!partial.empty() && lines + 1 < kMessageLines) file += kLineEnd;
  return file;
}

// ends[j] is how many bytes the door has sent when it waits for caller byte
// j + 1; ends[0] is before the first byte and the last one the whole output.
// A typed character echoes as one byte (an asterisk in a masked field); what
// follows Enter or the answer runs up to the first echo of the next field, or
// for the rejection screen to the end of its question line. Empty when the
// output does not have that shape.
std::vector<std::size_t> ResponseEnds(const std::string& out) {
  std::vector<std::size_t> ends;
  std::size_t pos = 0;
  for (const Input& input : Call()) {
    if (input.shown == Shown::kNotShown) {
      std::size_t question = out.find(kQuestion, pos);
      if (question == std::string::npos) return {};
      pos = question + kQuestion.size() + kLineEnd.size();
      ends.push_back(pos);
      continue;
    }
    const std::string text = input.keys.substr(0, input.keys.size() - 1);
    const std::string echo =
        input.shown == Shown::kMasked ? std::string(text.size(), '*') : text;
    std::size_t start = out.find(echo, pos);
    if (start == std::string::npos) return {};
    for (std::size_t i = 0; i <= text.size(); ++i) ends.push_back(start + i);
    pos = start + text.size();
  }
  ends.push_back(out.size());
  return ends;
}

// The door's whole output for the call, taken from one run without a cut.
struct Reference {
  std::string out;
  std::vector<std::size_t> ends;
};

// A remote call whose message file already holds an earlier message.
CallSetup SetupWithEarlierMessage(bool local_terminal) {
  CallSetup setup;
  setup.local_terminal = local_terminal;
  setup.prepare = [](NodeDir& node) { node.WriteMessageFile(kEarlier); };
  return setup;
}

// Runs the call through without a cut; empty when it did not go as expected.
std::optional<Reference> RecordReference() {
  DoorRun door(SetupWithEarlierMessage(false));
  const std::string waits[] = {std::string(kAccountPrompt), "Password:", "Wrong,",
                               std::string(kQuestion), "on blank line to quit", "alpha 1",
                               "beta 2"};
  std::size_t step = 0;
  for (const Input& input : Call()) {
    if (!door.WaitForText(waits[step++])) return std::nullopt;
    door.Send(input.keys);
  }
  auto status = door.WaitExit();
  if (!status || !status->exited) return std::nullopt;
  Reference reference{door.Received(), ResponseEnds(door.Received())};
  if (reference.ends.size() != CallBytes().size() + 1) return std::nullopt;
  for (std::size_t j = 1; j < reference.ends.size(); ++j) {
    if (reference.ends[j] <= reference.ends[j - 1]) return std::nullopt;
  }
  if (door.Node().ReadMessageFile() != ExpectedMessageFile(CallBytes().size())) {
    return std::nullopt;
  }
  return reference;
}

// One cut: the caller has sent `typed` bytes and read `heard` bytes of the
// door's output, all of it output that came after the last byte sent.
struct Cut {
  std::string name;
  std::size_t typed;
  std::size_t heard;
  bool local_terminal;
};

// A caller's byte as a failure message shows it.
std::string Printable(char c) {
  if (c == kEnter) return "Enter";
  return std::string("'") + c + "'";
}

// A cut after every byte the caller sends and at every byte the door sends;
// every other run has the operator's terminal as well.
std::vector<Cut> AllCuts(const Reference& reference) {
  const std::string bytes = CallBytes();
  const std::vector<std::size_t>& ends = reference.ends;
  std::vector<Cut> cuts;
  for (std::size_t j = 1; j <= bytes.size(); ++j) {
    cuts.push_back({"after caller byte " + std::to_string(j) + " " + Printable(bytes[j - 1]), j,
                    ends[j], false});
  }
  // At every byte of the output that follows byte j (j = 0: the banner and
  // the first prompt); its last byte is a caller cut already, but for j = 0.
  for (std::size_t j = 0; j < ends.size(); ++j) {
    std::size_t low = j == 0 ? 0 : ends[j - 1];
    std::size_t high = ends[j];
    std::vector<std::size_t> points;
    for (std::size_t k = low + 1; k < high; ++k) points.push_back(k);
    if (j == 0) points.push_back(high);
    for (std::size_t k : points) {
      cuts.push_back({"at output byte " + std::to_string(k) + " of " + std::to_string(high) +
                          " (after caller byte " + std::to_string(j) + ")",
                      j, k, false});
    }
  }
  for (std::size_t i = 0; i < cuts.size(); ++i) cuts[i].local_terminal = i % 2 == 1;
  return cuts;
}

// Runs one cut; returns what went wrong, empty when the door came through.
std::string RunCut(const Reference& reference, const Cut& cut) {
  const std::string bytes = CallBytes();
  std::ostringstream problems;
  DoorRun door(SetupWithEarlierMessage(cut.local_terminal));
  for (std::size_t i = 0; i < cut.typed; ++i) {
    if (!door.WaitForReceived(reference.ends[i])) {
      return "no output up to byte " + std::to_string(reference.ends[i]);
    }
    door.Send(std::string(1, bytes[i]));
  }
  if (!door.WaitForReceived(cut.heard)) return "no output up to the cut";
  if (door.Received() != reference.out.substr(0, cut.heard)) problems << "output differs; ";

  door.HangUp();
  auto cut_at = std::chrono::steady_clock::now();
  auto status = door.WaitExit(kEndWithin);
  auto took = std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - cut_at);
  if (!status) return "still running " + std::to_string(kEndWithin.count()) + " ms after the cut";
  // Every cut ends in the rejection (a cut before the dialog decided is
  // taken as the caller hanging up), so the host is told the caller failed.
  if (!status->exited || status->code != e2e::kRejected) {
    problems << "ended with code " << status->code << " signal " << status->signal << "; ";
  }
  if (took > kEndWithin) problems << "ended " << took.count() << " ms after the cut; ";
  auto file = door.Node().ReadMessageFile();
  std::string expected = ExpectedMessageFile(cut.typed);
  if (file != expected) {
    problems << "message file " << testing::PrintToString(file) << ", expected "
             << testing::PrintToString(expected) << "; ";
  }
  if (!e2e::Unlocked(door.Node().MessageFile())) problems << "message file still locked; ";
  // The cut call counts once, as failed where it was cut, and is pending no more.
  std::vector<std::string> tally = e2e::TallyKinds(door.Node().ReadTally());
  if (tally.size() != 1 || tally[0].rfind("failed ", 0) != 0) {
    problems << "tally holds " << testing::PrintToString(tally) << "; ";
  }
  if (e2e::NodeEntries(door.Node()) != e2e::RejectedCallNodeEntries()) {
    problems << "node directory holds " << testing::PrintToString(e2e::NodeEntries(door.Node()))
             << "; ";
  }
  if (cut.local_terminal &&
      !e2e::SameSettings(door.LocalTerminal().Settings(), door.LocalSettingsBefore())) {
    problems << "operator's terminal not restored; ";
  }
  return problems.str();
}

TEST(LineCuts, EveryCutEndsPromptlyWithTheMessageTheRulesGive) {
  auto reference = RecordReference();
  ASSERT_TRUE(reference.has_value()) << "the uncut call did not run as expected";
  const std::vector<Cut> cuts = AllCuts(*reference);

  std::vector<std::string> problems(cuts.size());
  e2e::RunInParallel(cuts.size(), kWorkers,
                     [&](std::size_t i) { problems[i] = RunCut(*reference, cuts[i]); });

  std::size_t survived = 0;
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    if (problems[i].empty()) {
      ++survived;
    } else {
      ADD_FAILURE() << "cut " << cuts[i].name << (cuts[i].local_terminal ? " (local terminal)" : "")
                    << ": " << problems[i];
    }
  }
  std::cout << "line cuts tried: " << cuts.size() << ", survived: " << survived << "\n";
  RecordProperty("cuts_tried", static_cast<int>(cuts.size()));
  RecordProperty("cuts_survived", static_cast<int>(survived));
}

}  // namespace
