// The node directory's contract: the guide's node table names every entry
// the programs use, the line's own lookup uses the contract's names, the
// outcome record reads back only whole, the call lock ends an earlier call's
// door that still holds the node, and neither the lock nor the call's log is
// ever a way into another file.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fakes/fake_platform.h"
#include "node/call_lock.h"
#include "node/node_files.h"
#include "node/node_writes.h"
#include "node/outcome.h"
#include "platform/line/line_target.h"

namespace {

// What the test plants under a name the moment the name is removed, as
// another user of the node could in the gap before the file is made anew: a
// hard link to `victim`, `times` more times.
struct Planting {
  std::string name;
  std::filesystem::path victim;
  int times = 0;
};
Planting planting;

}  // namespace

// The process's unlink: the system's own, then the planting the test asked
// for.
extern "C" int unlink(const char* path) {
  int result = static_cast<int>(syscall(SYS_unlinkat, AT_FDCWD, path, 0));
  int error = errno;
  if (result == 0 && planting.times > 0 && std::string_view(path).ends_with(planting.name)) {
    --planting.times;
    link(planting.victim.c_str(), path);
  }
  errno = error;
  return result;
}

namespace {

// The names in backquotes in the first cell of each row of the guide's table
// of what a node holds.
std::set<std::string> GuideTableNames() {
  std::ifstream in(std::string(TEST_SOURCE_DIR) + "/../docs/hosts.md");
  std::string line;
  bool in_table = false;
  std::set<std::string> names;
  while (std::getline(in, line)) {
    if (line.starts_with("| entry | who makes it |")) {
      in_table = true;
      continue;
    }
    if (!in_table) continue;
    if (!line.starts_with("|")) break;
    std::string cell = line.substr(1, line.find('|', 1) - 1);
    for (std::size_t open = cell.find('`'); open != std::string::npos;
         open = cell.find('`', open + 1)) {
      std::size_t close = cell.find('`', open + 1);
      if (close == std::string::npos) break;
      std::string name = cell.substr(open + 1, close - open - 1);
      if (name.starts_with("dosdevices/")) name = name.substr(std::string("dosdevices/").size());
      names.insert(name);
      open = close;
    }
  }
  return names;
}

// Every name the contract's table gives, lists split.
std::set<std::string> ContractNames() {
  std::set<std::string> names;
  for (const node::Entry& entry : node::kEntries) {
    std::string list(entry.name);
    std::stringstream parts(list);
    std::string part;
    while (std::getline(parts, part, ',')) {
      part.erase(0, part.find_first_not_of(' '));
      names.insert(part);
    }
  }
  return names;
}

TEST(NodeContract, TheGuidesNodeTableIsTheContractsSummary) {
  std::set<std::string> guide = GuideTableNames();
  ASSERT_FALSE(guide.empty()) << "the node table was not found in docs/hosts.md";
  std::set<std::string> contract = ContractNames();
  for (const std::string& name : contract) {
    EXPECT_TRUE(guide.count(name) != 0) << name << " is in the contract, not in the guide's table";
  }
  for (const std::string& name : guide) {
    EXPECT_TRUE(contract.count(name) != 0) << name << " is in the guide's table, not in the contract";
  }
}

TEST(NodeContract, TheLinesLookupUsesTheContractsNames) {
  EXPECT_EQ(platform::LineLinkName(node::kCallerPort), node::kLineLink);
  EXPECT_EQ(platform::HangupLinkName(node::kCallerPort), node::kHangUpLink);
  EXPECT_EQ(platform::PlainSocketMarkName(node::kCallerPort), node::kPlainMark);
}

// A record reads back as written; anything but a whole record of one call is
// none, so a host step never takes a torn or forged file for an acceptance.
TEST(OutcomeRecord, ReadsBackOnlyWhole) {
  node::Outcome outcome;
  outcome.started_ms = 1767571200123;
  outcome.process = 4711;
  outcome.user = "7";
  outcome.name = "Ann\r\nOther";
  outcome.ended_ms = 1767571201456;
  outcome.end = node::CallEnd::kAccepted;
  std::string text = node::OutcomeText(outcome);
  auto back = node::ParseOutcome(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(node::CallId(*back), "1767571200123-4711");
  EXPECT_EQ(back->name, "AnnOther") << "no line end comes into the record from a name";
  EXPECT_EQ(back->end, node::CallEnd::kAccepted);
  EXPECT_FALSE(back->hang_up);

  auto replace = [&](const std::string& from, const std::string& to) {
    std::string changed = text;
    changed.replace(changed.find(from), from.size(), to);
    return changed;
  };
  const std::pair<const char*, std::string> broken[] = {
      {"cut in its last line", text.substr(0, text.size() - 3)},
      {"a key missing", replace("hang-up=no\n", "")},
      {"a key twice", text + "user=8\n"},
      {"an unknown key", text + "level=90\n"},
      {"an outcome it never writes", replace("outcome=accepted", "outcome=welcome")},
      {"a call id that is not its start and process", replace("call=1767571200123-", "call=1-")},
      {"a time that is no number", replace("ended=1767571201456", "ended=soon")},
      {"empty", ""},
  };
  for (const auto& [what, bytes] : broken) {
    SCOPED_TRACE(what);
    EXPECT_FALSE(node::ParseOutcome(bytes).has_value());
  }
}

// A process that takes the node's lock and names itself, then waits; with
// `ignore_hang_up` it passes SIGHUP over, as a stopped or stuck door would.
// It maps more memory once named, as a gate does while it runs.
pid_t EarlierCall(const std::filesystem::path& dir, bool ignore_hang_up, int ready_fd) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  if (ignore_hang_up) signal(SIGHUP, SIG_IGN);
  std::vector<std::string> notes;
  node::CallLock lock(dir, notes);
  lock.AddHolder(getpid());
  constexpr std::size_t kMore = 1 << 20;
  void* more = mmap(nullptr, kMore, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  char ready = lock.Held() && more != MAP_FAILED ? 'y' : 'n';
  (void)!write(ready_fd, &ready, 1);
  for (;;) pause();
}

// The start time is field 22 of /proc/PID/stat, as proc(5) counts: read
// here by its documented layout, apart from the lock's own reading.
TEST(CallLock, TellsAProcessByItsStartTime) {
  std::ifstream in("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  for (int number = 3; number <= 22 && fields >> field; ++number) {
  }
  EXPECT_EQ(node::ProcessStart(getpid()), std::stoll(field));
  EXPECT_EQ(node::ProcessStart(1 << 30), -1) << "no such process";
}

// The door command and the gate it runs both hold the lock; a hang-up goes
// to the door command alone, which passes it on: the gate, whose parent it
// is, is not sent a second one (it would end at once, its rejection cut
// short). The gate here neither passes it on nor ends, so it is SIGKILLed
// after the grace time, having had no SIGHUP from the lock.
// Where the stand-in gate tells of each SIGHUP it gets.
int hang_ups_told = -1;

TEST(CallLock, SendsTheHangUpToTheDoorCommandAloneNotTheGateItRuns) {
  fakes::TempDir dir;
  int report[2];
  int hang_ups[2];
  ASSERT_EQ(pipe(report), 0);
  ASSERT_EQ(pipe2(hang_ups, O_NONBLOCK), 0);
  hang_ups_told = hang_ups[1];
  pid_t door = fork();
  if (door == 0) {
    setpgid(0, 0);
    std::vector<std::string> notes;
    node::CallLock lock(dir.path(), notes);
    pid_t gate = fork();
    if (gate == 0) {
      signal(SIGHUP, [](int) { (void)!write(hang_ups_told, "h", 1); });
      for (;;) pause();
    }
    lock.AddHolder(gate);
    (void)!write(report[1], lock.Held() ? "y" : "n", 1);
    // The door command's own end comes with the hang-up; the gate stays.
    for (;;) pause();
  }
  char held = 0;
  ASSERT_EQ(read(report[0], &held, 1), 1);
  ASSERT_EQ(held, 'y');

  std::vector<std::string> notes;
  node::CallLock lock(dir.path(), notes, 0.2);
  EXPECT_TRUE(lock.Held());
  if (!lock.Held()) kill(-door, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(door, &status, 0), door);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP);
  ASSERT_GE(notes.size(), 2u);
  EXPECT_EQ(notes[0], "an earlier call's door still runs on the node: 1 of its processes sent SIGHUP");
  EXPECT_EQ(notes[1], "1 of them still there after the grace time: SIGKILL");
  char told = 0;
  EXPECT_EQ(read(hang_ups[0], &told, 1), -1) << "the gate was sent SIGHUP too";
  for (int fd : {report[0], report[1], hang_ups[0], hang_ups[1]}) close(fd);
}

TEST(CallLock, EndsTheEarlierCallsDoorThatStillHoldsTheNode) {
  struct Case {
    const char* what;
    bool ignore_hang_up;
    int signal;
  };
  const Case cases[] = {{"a door that runs its way out on SIGHUP", false, SIGHUP},
                        {"a door that does not", true, SIGKILL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fakes::TempDir dir;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t earlier = EarlierCall(dir.path(), c.ignore_hang_up, ready[1]);
    char held = 0;
    ASSERT_EQ(read(ready[0], &held, 1), 1);
    ASSERT_EQ(held, 'y');

    std::vector<std::string> notes;
    node::CallLock lock(dir.path(), notes, 0.2);
    EXPECT_TRUE(lock.Held());
    if (!lock.Held()) kill(earlier, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(earlier, &status, 0), earlier);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), c.signal);
    ASSERT_FALSE(notes.empty());
    EXPECT_NE(notes.front().find("an earlier call's door still runs on the node"), std::string::npos);
    close(ready[0]);
    close(ready[1]);
  }
}

// A process id in the lock file that now belongs to another program is never
// signalled: its start time does not match.
TEST(CallLock, NeverSignalsAProcessThatReusedAHoldersNumber) {
  fakes::TempDir dir;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t earlier = EarlierCall(dir.path(), false, ready[1]);
  char held = 0;
  ASSERT_EQ(read(ready[0], &held, 1), 1);
  // The file now names the earlier call with a start time it never had.
  std::ofstream(dir.path() / "run-gate.lock") << earlier << " 1\n";

  std::vector<std::string> notes;
  node::CallLock lock(dir.path(), notes, 0.1);
  EXPECT_FALSE(lock.Held()) << "the holder was left alone, so the lock stayed its";
  EXPECT_EQ(kill(earlier, 0), 0) << "the process is still there";
  kill(earlier, SIGKILL);
  waitpid(earlier, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
}

// The lock file is written in place at its start: one that is a second name
// of another file (a hard link another user of the node made) or no regular
// file is never taken, so nothing is written into it, and the call goes on
// unlocked, as the note says.
TEST(CallLock, IsNeverASecondNameOfAnotherFile) {
  struct Case {
    const char* what;
    bool hard_link;  // else a FIFO
    std::string note;
  };
  const Case cases[] = {
      {"a hard link to another file", true,
       "cannot lock the node (run-gate.lock: one of 2 names of one file (a hard link), not a file "
       "of its own): the call goes on unlocked"},
      {"a FIFO", false,
       "cannot lock the node (run-gate.lock: not a regular file): the call goes on unlocked"},
  };
  const std::string kept = "the first line of someone's file\nand the second\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fakes::TempDir dir;
    fakes::TempDir elsewhere;
    elsewhere.Write("victim", kept);
    if (c.hard_link) {
      ASSERT_EQ(link((elsewhere.path() / "victim").c_str(), (dir.path() / "run-gate.lock").c_str()),
                0);
    } else {
      ASSERT_EQ(mkfifo((dir.path() / "run-gate.lock").c_str(), 0600), 0);
    }

    std::vector<std::string> notes;
    node::CallLock lock(dir.path(), notes);
    lock.AddHolder(getpid());
    EXPECT_FALSE(lock.Held());
    EXPECT_EQ(notes, std::vector<std::string>{c.note});
    EXPECT_EQ(elsewhere.Read("victim"), kept);
  }
}

// The call's log is made anew for each call, never through a name that
// another user of the node put in the removed log's place: the new log is
// created only where no file stands, a few times over, and then the log is
// given up (its lines go to the system log). No file of another name is
// ever emptied or written.
TEST(CallLog, IsNeverASecondNameOfAnotherFile) {
  struct Case {
    const char* what;
    int plantings;
    bool opened;
  };
  const Case cases[] = {
      {"a link planted once", 1, true},
      {"a link planted again at every try", 1000, false},
  };
  const std::string kept = "the first line of someone's file\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fakes::TempDir dir;
    fakes::TempDir elsewhere;
    dir.Write("run-gate.log", "the earlier call's lines\n");
    elsewhere.Write("victim", kept);
    planting = {"/run-gate.log", elsewhere.path() / "victim", c.plantings};

    int fd = node::OpenCallLog(dir.path(), true);
    int error = errno;
    planting = {};
    EXPECT_EQ(fd >= 0, c.opened);
    if (fd >= 0) {
      EXPECT_TRUE(node::AppendToCallLog(fd, "run-gate: this call\n"));
      struct stat status {};
      ASSERT_EQ(fstat(fd, &status), 0);
      EXPECT_EQ(status.st_nlink, 1u);
      close(fd);
      EXPECT_EQ(dir.Read("run-gate.log"), "run-gate: this call\n");
    } else {
      EXPECT_EQ(error, EEXIST);
    }
    EXPECT_EQ(elsewhere.Read("victim"), kept);
  }
}

}  // namespace
