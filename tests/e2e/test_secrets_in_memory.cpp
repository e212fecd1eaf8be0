// What the real door keeps of the secrets once they are compared: the door
// is stopped in the message part of a rejection and its writable memory
// (stack, heap, every other private mapping) read through /proc/PID/mem for
// the configured account number and password and for what the caller typed.
// The door is not dumpable, so reading it takes the right to trace any
// process (root); the test skips without it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/door_texts.h"
#include "e2e/exit_checks.h"
#include "e2e/harness.h"
#include "e2e/hosted_door.h"

namespace {

using CallerLine = e2e::CallersLine::Kind;
using namespace e2e::door_texts;

// Short items, which a string keeps inside itself (on the stack, where it
// lives) rather than on the heap, and unlike anything else in the door.
constexpr std::string_view kAccount = "Ac-7Qx2";
constexpr std::string_view kPassword = "Pw-9Zk4Lm";
constexpr std::string_view kWrongAccount = "Ac-0Rt5";
constexpr std::string_view kFirstWrong = "Wr-3Hd8Tn";
constexpr std::string_view kSecondWrong = "Wr-6Jc1Vb";

// One copy of a text found in the door's memory, for the failure message.
struct Found {
  std::string text;
  std::string mapping;  // "[stack]", "[heap]", a file, or "" for anonymous memory
};

// Two finds of the same text in the same mapping.
bool operator==(const Found& a, const Found& b) {
  return a.text == b.text && a.mapping == b.mapping;
}

// A find as the failure message shows it.
std::ostream& operator<<(std::ostream& out, const Found& found) {
  return out << found.text << " in " << (found.mapping.empty() ? "anonymous" : found.mapping);
}

// One mapping of a process's memory, as /proc/PID/maps lists it.
struct Mapping {
  std::uintptr_t start = 0;
  std::uintptr_t end = 0;
  std::string name;
};

// The mappings of `pid` that the process writes into: its own private memory.
std::vector<Mapping> WritableMappings(pid_t pid) {
  std::vector<Mapping> mappings;
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);
    std::string range, perms, offset, device, inode, name;
    fields >> range >> perms >> offset >> device >> inode;
    std::getline(fields >> std::ws, name);
    if (perms.size() < 4 || perms[0] != 'r' || perms[1] != 'w' || perms[3] != 'p') continue;
    Mapping mapping;
    mapping.start = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
    mapping.end = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
    mapping.name = name;
    mappings.push_back(mapping);
  }
  return mappings;
}

// Every copy of each of `texts` in the writable memory of the stopped
// process `pid`; empty when its memory cannot be read at all. A text is
// looked for without its first character: a short string moved from or
// emptied keeps the rest, its first byte overwritten by the end mark.
std::optional<std::vector<Found>> CopiesIn(pid_t pid, const std::vector<std::string_view>& texts) {
  e2e::Fd memory(open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC));
  if (memory.get() < 0) return std::nullopt;
  std::vector<Found> found;
  for (const Mapping& mapping : WritableMappings(pid)) {
    std::string bytes(mapping.end - mapping.start, '\0');
    ssize_t got =
        pread(memory.get(), bytes.data(), bytes.size(), static_cast<off_t>(mapping.start));
    if (got <= 0) continue;
    bytes.resize(static_cast<std::size_t>(got));
    for (std::string_view text : texts) {
      std::string_view rest = text.substr(1);
      for (std::size_t at = bytes.find(rest); at != std::string::npos;
           at = bytes.find(rest, at + 1)) {
        found.push_back({std::string(text), mapping.name});
      }
    }
  }
  return found;
}

// True while `pid` sleeps in poll: the door waits for the caller, with all
// it had to send written out and nothing half done (a copy still in the
// output queue between a write and its wiping, say).
bool WaitingInPoll(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  in >> number;
  return in && (number == SYS_poll || number == SYS_ppoll);
}

// Waits until `pid` sleeps in poll, then stops it and waits until it is
// stopped, leaving the stop for no one else to see.
bool StopWhenWaiting(pid_t pid) {
  e2e::Deadline deadline(e2e::kDefaultTimeout);
  while (!WaitingInPoll(pid)) {
    if (deadline.Passed()) return false;
  }
  if (kill(pid, SIGSTOP) != 0) return false;
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WNOWAIT) == 0;
}

enum class Rejection { kWrongAccount, kTwoWrongPasswords };

struct MemoryCase {
  const char* name;
  CallerLine line;
  Rejection rejection;
};

void PrintTo(const MemoryCase& c, std::ostream* out) { *out << c.name; }

class SecretsInMemory : public testing::TestWithParam<MemoryCase> {};

// Every copy of the secrets and of what was typed in the door's memory,
// read while the door is stopped in its wait; empty when its memory cannot
// be read.
std::optional<std::vector<Found>> CopiesInTheDoor(e2e::HostedDoor& door) {
  if (!StopWhenWaiting(door.Door().Pid())) return std::nullopt;
  auto copies =
      CopiesIn(door.Door().Pid(), {kAccount, kPassword, kWrongAccount, kFirstWrong, kSecondWrong});
  door.Door().Signal(SIGCONT);
  return copies;
}

// Rejected at the account number or after two wrong passwords, the caller
// is asked whether to leave a message, and leaves one: at the question and
// in the message the door holds no copy of the configured items nor of what
// was typed, anywhere in its memory.
TEST_P(SecretsInMemory, NoneIsLeftInTheMessagePart) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory is too big to read through";
#endif
  const MemoryCase& c = GetParam();
  e2e::NodeDir node;
  e2e::Launch launch;
  e2e::CallersLine line(c.line, node, launch);
  node.WriteCall("38400", "20", std::string(kAccount) + "," + std::string(kPassword) + ",20\r\n");
  e2e::HostedDoor door(node, launch, line.CallerFd());
  ASSERT_TRUE(door.WaitForText(kAccountPrompt)) << door.Screen().Text();
  if (c.rejection == Rejection::kWrongAccount) {
    ASSERT_TRUE(door.Send(std::string(kWrongAccount) + "\r"));
  } else {
    ASSERT_TRUE(door.Send(std::string(kAccount) + "\r"));
    ASSERT_TRUE(door.WaitForText(kPasswordPrompt)) << door.Screen().Text();
    ASSERT_TRUE(door.Send(std::string(kFirstWrong) + "\r"));
    ASSERT_TRUE(door.WaitForText(kSecondPrompt)) << door.Screen().Text();
    ASSERT_TRUE(door.Send(std::string(kSecondWrong) + "\r"));
  }
  ASSERT_TRUE(door.WaitForText(kQuestion)) << door.Screen().Text();
  auto at_the_question = CopiesInTheDoor(door);
  if (!at_the_question) GTEST_SKIP() << "cannot read the door's memory: " << std::strerror(errno);
  EXPECT_EQ(*at_the_question, std::vector<Found>{}) << "at the message question";

  ASSERT_TRUE(door.Send("y"));
  ASSERT_TRUE(door.WaitForText(kInstructions)) << door.Screen().Text();
  auto in_the_message = CopiesInTheDoor(door);
  ASSERT_TRUE(in_the_message.has_value());
  EXPECT_EQ(*in_the_message, std::vector<Found>{}) << "in the message";

  ASSERT_TRUE(door.Send("\r"));
  e2e::ExpectExited(door, e2e::kRejected);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, SecretsInMemory,
    testing::Values(
        MemoryCase{"WrongAccountOnAPty", CallerLine::kPty, Rejection::kWrongAccount},
        MemoryCase{"TwoWrongPasswordsOnAPty", CallerLine::kPty, Rejection::kTwoWrongPasswords},
        MemoryCase{"WrongAccountOnASocket", CallerLine::kSocket, Rejection::kWrongAccount},
        MemoryCase{"TwoWrongPasswordsOnASocket", CallerLine::kSocket,
                   Rejection::kTwoWrongPasswords}),
    [](const testing::TestParamInfo<MemoryCase>& info) { return info.param.name; });

}  // namespace
