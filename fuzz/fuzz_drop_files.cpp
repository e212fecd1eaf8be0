// Fuzzes the adapter's drop-file readers over arbitrary bytes, every form
// (DOOR32.SYS, DOOR.SYS, DORINFO1.DEF, CHAIN.TXT), and the line plan and door
// file made from what they read, over descriptors and links as the adapter
// might have found them. The file system stays out of the loop: the facts a
// probe would give are taken from the input.
//
// Input: one byte choosing the facts, one choosing --line and --telnet, two
// choosing the times of a set of candidate files; the rest is the file.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/drop_choice.h"
#include "adapter/drop_file.h"
#include "adapter/line_plan.h"
#include "fuzz_support.h"
#include "gate/board_name.h"
#include "gate/door_info.h"

namespace {

using fuzz::Check;
using fuzz::Take;

constexpr adapter::DropFormat kFormats[] = {adapter::DropFormat::kDoor32,
                                            adapter::DropFormat::kDoorSys,
                                            adapter::DropFormat::kDorInfo,
                                            adapter::DropFormat::kChainTxt};
constexpr std::optional<adapter::DescriptorKind> kDescriptors[] = {
    std::nullopt,
    adapter::DescriptorKind::kNotOpen,
    adapter::DescriptorKind::kStreamSocket,
    adapter::DescriptorKind::kUnconnectedSocket,
    adapter::DescriptorKind::kOtherSocket,
    adapter::DescriptorKind::kTerminal,
    adapter::DescriptorKind::kOther,
};
const std::optional<std::string> kTerminals[] = {std::nullopt, "", "/dev/pts/3", "/dev/ttyS0"};
const std::optional<std::string> kLinks[] = {std::nullopt, "/dev/ttyUSB0", "/dev/pts/8",
                                             "/proc/self/fd/5"};
const char* const kLines[] = {"auto",   "stdio",    "socket",   "socket:7",
                              "serial", "serial:3", "local",    "auto"};
constexpr adapter::TelnetMode kTelnet[] = {adapter::TelnetMode::kAuto, adapter::TelnetMode::kYes,
                                           adapter::TelnetMode::kNo};
constexpr int kDoorInfoLines = 11;
constexpr std::int64_t kNow = 1700000000LL * adapter::kNanosPerSecond;

template <class T, std::size_t N>
const T& Pick(const T (&table)[N], std::uint8_t byte) {
  return table[byte % N];
}

// What the adapter might have found, chosen by one byte.
adapter::LineFacts Facts(std::uint8_t byte) {
  adapter::LineFacts facts;
  facts.descriptor = Pick(kDescriptors, byte);
  facts.stdin_terminal = Pick(kTerminals, byte / 6);
  facts.port_link = Pick(kLinks, byte / 24);
  facts.com2_link = Pick(kLinks, byte / 96);
  return facts;
}

// The lines every reader sees: none holds a line feed.
void CheckLines(const std::string& bytes) {
  for (const std::string& line : adapter::SplitLines(bytes)) {
    Check(line.find('\n') == std::string::npos, "a line holds a line feed");
  }
}

// A parsed file's values as the gate's door file must show them.
void CheckParsed(const adapter::ParsedDropFile& parsed) {
  if (!parsed.ok()) {
    Check(parsed.error.find('\n') == std::string::npos, "an error of more than one line");
    return;
  }
  for (char c : parsed.info.caller_name) {
    Check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f, "a control byte in the name");
  }
  Check(parsed.info.com_port >= 0 && parsed.info.com_port <= 99, "a port out of range");
}

// The plan for one file and what it writes: one line for the sysop, a line
// to open only with a speed, the door file of eleven CR LF lines.
void CheckPlan(const adapter::DropInfo& info, const adapter::LinePlan& plan) {
  if (!plan.ok()) {
    Check(!plan.com2_target && !plan.hangup_target, "a plan with an error names a line");
    Check(plan.error.find('\n') == std::string::npos, "an error of more than one line");
    return;
  }
  Check(!plan.choice.empty() && plan.choice.find('\n') == std::string::npos,
        "the choice is not one line");
  Check(plan.level == info.level, "the plan changed the level");
  Check(plan.com2_target ? plan.speed > 0 : plan.speed == 0, "a speed without a line or none");
  Check(!plan.hangup_target || plan.com2_target, "a hang-up socket without a line");
  Check(!plan.plain_socket || plan.socket_line, "the plain mark for a line that is no socket");
  std::string door_info = adapter::DoorInfoText(plan, info);
  std::vector<std::string> lines = adapter::SplitLines(door_info);
  Check(lines.size() == kDoorInfoLines, "the door file is not eleven lines");
  Check(door_info.size() >= 2 && door_info.ends_with("\r\n"), "the door file does not end a line");
  for (const std::string& line : lines) {
    Check(line.find('\r') == std::string::npos, "a CR inside a line of the door file");
  }
  if (std::optional<std::string> board = adapter::CallBoardText(info)) {
    std::string_view name = gate::BoardFileLine(*board);
    Check(gate::BoardNameProblem(name).empty(), "an unfit board's name");
    Check(*board == gate::BoardFileText(name), "the board file is not one line");
  }
  Check(lines[gate::kDoorInfoLevelLine - 1] == std::to_string(info.level), "line 11 is no level");
  Check(lines[gate::kDoorInfoSpeedLine - 1] == std::to_string(plan.speed), "line 5 is no speed");
}

// The choice between candidate files whose times the input sets, and the age
// check of each: the chosen one is of this call, of an age it can have, and
// there is a choice whenever one file has such an age.
void CheckChoice(std::uint8_t first, std::uint8_t second) {
  std::vector<adapter::DropCandidate> candidates;
  int max_age = 1 + second % 60;
  bool any_of_this_call = false;
  for (int i = 0; i < 4; ++i) {
    std::int64_t offset = static_cast<std::int8_t>(i % 2 ? first : second) * (i + 1);
    adapter::DropCandidate candidate;
    candidate.name = std::to_string(i);
    candidate.format = kFormats[i];
    candidate.modified = kNow + offset * adapter::kNanosPerSecond / 4;
    candidate.names_live_socket = ((first >> i) & 1) != 0;
    candidates.push_back(candidate);
    std::string problem = adapter::AgeProblem(candidate.modified, kNow, max_age);
    Check(problem.find('\n') == std::string::npos, "an age problem of more than one line");
    any_of_this_call = any_of_this_call || problem.empty();
  }
  auto chosen = adapter::ChooseDropFile(candidates, kNow, max_age);
  Check(chosen.has_value() == any_of_this_call, "a choice without a file of this call's age");
  if (!chosen) return;
  Check(adapter::AgeProblem(candidates[*chosen].modified, kNow, max_age).empty(),
        "a file of another call's age was chosen");
  std::vector<std::size_t> files = adapter::ThisCallsFiles(candidates, kNow, max_age);
  Check(std::find(files.begin(), files.end(), *chosen) != files.end(),
        "an older call's file was chosen");
  std::string reason = adapter::ChoiceReason(candidates, *chosen, kNow, max_age);
  Check(reason.find('\n') == std::string::npos, "a reason of more than one line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::uint8_t facts_byte = Take(input);
  std::uint8_t choice_byte = Take(input);
  std::uint8_t time_first = Take(input);
  std::uint8_t time_second = Take(input);
  std::string bytes(input);

  CheckLines(bytes);
  adapter::LineFacts facts = Facts(facts_byte);
  auto line = adapter::ParseLineChoice(Pick(kLines, choice_byte));
  Check(line.has_value(), "a --line value of the table does not parse");
  adapter::TelnetMode telnet = Pick(kTelnet, choice_byte / 8);
  for (adapter::DropFormat format : kFormats) {
    adapter::ParsedDropFile parsed = adapter::ParseDropFile(format, bytes);
    CheckParsed(parsed);
    if (parsed.ok()) CheckPlan(parsed.info, adapter::PlanLine(parsed.info, *line, facts, telnet));
  }
  adapter::DropFormatOfBytes(bytes);
  CheckChoice(time_first, time_second);
  return 0;
}
