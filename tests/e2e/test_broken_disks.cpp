// The real door rejecting a caller who wants to leave a message while the
// host's display folder is broken: missing, read-only or full. The rejection
// must still reach the hang-up and the end, and the file must be left exactly
// as it was. Then a file-size limit below the end of the message, which must
// take the same way as a full disk. Last, a message file that another program
// locks for a while.
//
// Read-only and full folders are tmpfs mounts made by the test in a mount
// namespace of its own; where it cannot have one, those cases are skipped,
// saying why.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/door_texts.h"
#include "e2e/exit_checks.h"
#include "e2e/fault_checks.h"
#include "e2e/harness.h"
#include "e2e/private_mounts.h"
#include "support/file_faults.h"

namespace {

namespace fs = std::filesystem;
using e2e::CallSetup;
using e2e::DoorRun;
using e2e::Millis;
using e2e::NodeDir;
using namespace e2e::door_texts;

constexpr std::string_view kEarlier = "earlier\r\n";
constexpr std::string_view kLostLine = "this line has nowhere to go\r";
constexpr std::string_view kFiller = "filler";
constexpr std::size_t kPage = 4096;
// Small enough to fill at once, a few pages.
constexpr const char* kSmallDisk = "size=16k";

// A tmpfs mounted over a directory for as long as this lives, in the test
// process's own mount namespace.
class TmpfsMount {
 public:
  TmpfsMount(const fs::path& where, const char* options) : where_(where) {
    static const std::string no_namespace = e2e::EnterPrivateMountNamespace();
    why_not_ = no_namespace;
    if (!why_not_.empty()) return;
    mounted_ = mount("tmpfs", where.c_str(), "tmpfs", 0, options) == 0;
    if (!mounted_) why_not_ = std::string("mount: ") + strerror(errno);
  }
  ~TmpfsMount() {
    if (mounted_) umount2(where_.c_str(), MNT_DETACH);
  }
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  bool Mounted() const { return mounted_; }
  // Why the tmpfs is not mounted; empty when it is.
  const std::string& WhyNot() const { return why_not_; }
  bool RemountReadOnly() {
    return mount(nullptr, where_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  fs::path where_;
  bool mounted_ = false;
  std::string why_not_;
};

// Writes to a new file until the disk takes no more; true when it is full.
bool FillDisk(const fs::path& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const std::string block(512, 'f');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  bool full = errno == ENOSPC;
  close(fd);
  return full;
}

// The earlier message padded with one more line to `size` bytes.
std::string EarlierMessageOfSize(std::size_t size) {
  std::string text(kEarlier);
  text += std::string(size - text.size() - 2, 'x');
  text += "\r\n";
  return text;
}

// The sorted names in a folder; none when it is missing.
std::vector<std::string> Listing(const fs::path& dir) {
  std::vector<std::string> names;
  if (!fs::exists(dir)) return names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

enum class Spoil {
  kMissing,
  kReadOnly,
  kReadOnlyWithoutTheFile,
  kFullAtAPageEnd,
  kFullWithRoomForPartOfALine,
};

struct DiskCase {
  const char* name;
  Spoil spoil;
  // The file opens, so the caller is asked for the message and types a line.
  bool asked;
  std::optional<std::string> file_after;
  std::vector<std::string> folder_after;
};

// One call and what it mounted; the mount goes first, before the node
// directory is removed.
struct BrokenDiskCall {
  std::unique_ptr<DoorRun> door;
  std::unique_ptr<TmpfsMount> mount;
  bool spoilt = false;
};

// Spoils the display folder of a node before its door starts; false when
// this machine does not allow it.
bool SpoilFolder(Spoil spoil, NodeDir& node, std::unique_ptr<TmpfsMount>& mount) {
  const fs::path folder = node.MessageFile().parent_path();
  switch (spoil) {
    case Spoil::kMissing:
      fs::remove_all(folder);
      return true;
    case Spoil::kReadOnly:
    case Spoil::kReadOnlyWithoutTheFile:
      mount = std::make_unique<TmpfsMount>(folder, kSmallDisk);
      if (!mount->Mounted()) return false;
      if (spoil == Spoil::kReadOnly) node.WriteMessageFile(kEarlier);
      return mount->RemountReadOnly();
    case Spoil::kFullAtAPageEnd:
    case Spoil::kFullWithRoomForPartOfALine: {
      mount = std::make_unique<TmpfsMount>(folder, kSmallDisk);
      if (!mount->Mounted()) return false;
      // A page of the file has room left only for part of the caller's line.
      std::size_t size = spoil == Spoil::kFullAtAPageEnd ? kPage : kPage - 3;
      node.WriteMessageFile(EarlierMessageOfSize(size));
      return FillDisk(folder / std::string(kFiller));
    }
  }
  return false;
}

// Names the case in failure messages.
void PrintTo(const DiskCase& c, std::ostream* out) { *out << c.name; }

// The last bytes of a file, quoted, or "(missing)".
std::string Tail(const std::optional<std::string>& file) {
  constexpr std::size_t kShown = 24;
  if (!file) return "(missing)";
  return testing::PrintToString(file->size() > kShown ? file->substr(file->size() - kShown) : *file);
}

class BrokenDisk : public testing::TestWithParam<DiskCase> {};

TEST_P(BrokenDisk, TheRejectionStillHangsUpAndTheFileIsLeftAsItWas) {
  const DiskCase& c = GetParam();
  BrokenDiskCall call;
  CallSetup setup;
  setup.prepare = [&](NodeDir& node) { call.spoilt = SpoilFolder(c.spoil, node, call.mount); };
  call.door = std::make_unique<DoorRun>(setup);
  DoorRun& door = *call.door;
  if (!call.spoilt) {
    GTEST_SKIP() << "cannot mount a tmpfs here: "
                 << (call.mount && !call.mount->WhyNot().empty()
                         ? call.mount->WhyNot()
                         : "it could not be made read-only or full");
  }

  ASSERT_TRUE(door.WaitForText(kAccountPrompt));
  door.Send("9999\r");
  ASSERT_TRUE(door.WaitForText(kQuestion));
  door.Send("y");
  if (c.asked) {
    ASSERT_TRUE(door.WaitForText(kInstructions)) << door.CallerScreen().Text();
    // The line and an empty one: the message ends, and only then is it
    // written, in one piece.
    door.Send(std::string(kLostLine) + "\r");
  }
  ASSERT_TRUE(door.WaitForText(kFarewell)) << door.CallerScreen().Text();
  auto status = door.WaitExit();
  ASSERT_TRUE(status.has_value()) << "the door did not end";
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, e2e::kRejected);
  EXPECT_EQ(door.CallerLine().OutputSpeed(), B0) << "not hung up";
  if (!c.asked) {
    EXPECT_EQ(door.Received().find(kInstructions), std::string::npos);
  }

  auto file = door.Node().ReadMessageFile();
  EXPECT_TRUE(file == c.file_after) << "the message file ends " << Tail(file)
                                    << ", it should end " << Tail(c.file_after);
  EXPECT_EQ(Listing(door.Node().MessageFile().parent_path()), c.folder_after);
  EXPECT_TRUE(e2e::Unlocked(door.Node().MessageFile()));
}

INSTANTIATE_TEST_SUITE_P(
    Folders, BrokenDisk,
    testing::Values(
        DiskCase{"Missing", Spoil::kMissing, false, std::nullopt, {}},
        DiskCase{"ReadOnly", Spoil::kReadOnly, false, std::string(kEarlier), {"1.BBS"}},
        DiskCase{"ReadOnlyWithoutTheFile", Spoil::kReadOnlyWithoutTheFile, false, std::nullopt,
                 {}},
        DiskCase{"FullAtAPageEnd", Spoil::kFullAtAPageEnd, true, EarlierMessageOfSize(kPage),
                 {"1.BBS", std::string(kFiller)}},
        DiskCase{"FullWithRoomForPartOfALine", Spoil::kFullWithRoomForPartOfALine, true,
                 EarlierMessageOfSize(kPage - 3), {"1.BBS", std::string(kFiller)}}),
    [](const testing::TestParamInfo<DiskCase>& info) { return info.param.name; });

// A host or shell can start the door under a file-size limit (ulimit -f)
// that the message file reaches. The write past it fails like a write to a
// full disk: what it wrote is cut off again, and the rejection runs out.
TEST(FileSizeLimit, AWritePastItTakesTheFullDiskWay) {
  constexpr rlim_t kRoomLeft = 10;
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  CallSetup setup;
  setup.local_terminal = true;
  setup.prepare = [&](NodeDir& node) {
    node.WriteMessageFile(kEarlier);
    // Inherited by the door; this process writes nothing more before it
    // gives its own limit back.
    rlimit small{kEarlier.size() + kRoomLeft, saved.rlim_max};
    setrlimit(RLIMIT_FSIZE, &small);
  };
  DoorRun door(setup);
  setrlimit(RLIMIT_FSIZE, &saved);

  ASSERT_TRUE(door.WaitForText(kAccountPrompt));
  door.Send("9999\r");
  ASSERT_TRUE(door.WaitForText(kQuestion));
  door.Send("y");
  ASSERT_TRUE(door.WaitForText(kInstructions));
  // The line and an empty one end the message.
  door.Send(std::string(kLostLine) + "\r");
  ASSERT_TRUE(door.WaitForText(kFarewell)) << door.CallerScreen().Text();
  auto status = door.WaitExit();
  ASSERT_TRUE(status.has_value()) << "the door did not end";
  EXPECT_TRUE(status->exited) << "signal " << status->signal;
  EXPECT_EQ(status->code, e2e::kRejected);
  EXPECT_EQ(door.CallerLine().OutputSpeed(), B0) << "not hung up";
  EXPECT_EQ(door.Node().ReadMessageFile(), std::string(kEarlier));
  EXPECT_TRUE(e2e::SameSettings(door.LocalTerminal().Settings(), door.LocalSettingsBefore()));
  EXPECT_TRUE(e2e::Unlocked(door.Node().MessageFile()));
}

// A FIFO where the door leaves its hang-up mark (left by another program, or
// planted) cannot stop the rejection before the hang-up: the mark is given
// up, and the caller is still hung up and the door ends.
TEST(HangUpMark, AFifoInItsPlaceDoesNotHoldTheRejection) {
  CallSetup setup;
  setup.prepare = [](NodeDir& node) {
    ASSERT_EQ(mkfifo((node.Path() / "HANGUP.NOW").c_str(), 0644), 0);
  };
  DoorRun door(setup);

  ASSERT_TRUE(door.WaitForText(kAccountPrompt));
  door.Send("9999\r");
  ASSERT_TRUE(door.WaitForText(kQuestion)) << door.CallerScreen().Text();
  door.Send("n");
  e2e::ExpectExited(door, e2e::kRejected);
  EXPECT_EQ(door.CallerLine().OutputSpeed(), B0) << "not hung up";
}

// Another program takes the message file's lock while the caller types, and
// the caller hangs up (SIGHUP) while the door waits for it. The door keeps
// waiting, notices the signal meanwhile, and once the lock comes free saves
// what was typed and hangs up. (Giving up on a file locked for longer than the
// door waits is tested over the fake clock, without waiting out its 10 s.)
TEST(LockedMessageFile, AHangUpDuringTheLockWaitStillSavesTheMessage) {
  CallSetup setup;
  setup.prepare = [](NodeDir& node) { node.WriteMessageFile(kEarlier); };
  DoorRun door(setup);

  ASSERT_TRUE(door.WaitForText(kAccountPrompt));
  door.Send("9999\r");
  ASSERT_TRUE(door.WaitForText(kQuestion));
  door.Send("y");
  ASSERT_TRUE(door.WaitForText(kInstructions));
  test_support::HeldLock held(door.Node().MessageFile());
  ASSERT_TRUE(held.Held()) << "could not lock the message file";
  door.Send("sorry\r");
  ASSERT_TRUE(door.WaitForText("sorry"));
  door.Signal(SIGHUP);

  EXPECT_FALSE(door.WaitExit(Millis(500)).has_value()) << "the door gave up waiting";
  held.Release();
  auto status = door.WaitExit();

  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, e2e::kRejected);
  EXPECT_EQ(door.Node().ReadMessageFile(), std::string(kEarlier) + "sorry\r\n\r\n");
  EXPECT_EQ(door.CallerLine().OutputSpeed(), B0);
  EXPECT_EQ(door.Received().find(kFarewell), std::string::npos);
  EXPECT_TRUE(e2e::Unlocked(door.Node().MessageFile()));
}

}  // namespace

namespace {

struct LockWaitCase {
  const char* name;
  bool remote;          // a caller's line is open (otherwise a local call)
  bool second_signal;   // a second hang-up signal comes with the first
  bool ends_at_once;    // the door ends while the file is still locked
  bool saved;           // the message is in the file afterwards
};

void PrintTo(const LockWaitCase& c, std::ostream* out) { *out << c.name; }

class SignalsInTheLockWait : public testing::TestWithParam<LockWaitCase> {};

// The caller's whole message waits for a lock that another program holds,
// and hang-up signals come meanwhile. A first one on a remote call only
// counts as the carrier lost: the wait goes on and the message is saved. A
// second one, or one on a local call, ends the door at once: the message is
// not saved, and no farewell is shown after the signal.
TEST_P(SignalsInTheLockWait, TheWaitGoesOnOrTheDoorEndsAtOnce) {
  const LockWaitCase& c = GetParam();
  CallSetup setup;
  setup.prepare = [](NodeDir& node) { node.WriteMessageFile(kEarlier); };
  if (!c.remote) setup.MakeLocalCall();
  DoorRun door(setup);
  const std::string lines[] = {"one", "two", "three"};

  ASSERT_TRUE(door.WaitForDialogText(kAccountPrompt));
  door.TypeInDialog("9999\r");
  ASSERT_TRUE(door.WaitForDialogText(kQuestion));
  door.TypeInDialog("y");
  ASSERT_TRUE(door.WaitForDialogText(kInstructions));
  test_support::HeldLock held(door.Node().MessageFile());
  ASSERT_TRUE(held.Held()) << "could not lock the message file";
  for (const std::string& line : lines) door.TypeInDialog(line + "\r");
  // The line end after the third line's echo is the last output before the
  // door writes the message; a signal sent now is taken in the lock wait.
  const e2e::VtScreen& screen = door.DialogScreen();
  ASSERT_TRUE(door.WaitUntil([&] {
    return screen.CursorCol() == 1 && screen.Row(screen.CursorRow() - 1) == "three";
  })) << screen.Text();
  if (c.second_signal) {
    door.Signal(SIGSTOP);
    door.Signal(SIGHUP);
    door.Signal(SIGTERM);
    door.Signal(SIGCONT);
  } else {
    door.Signal(SIGHUP);
  }

  auto early = door.WaitExit(Millis(c.ends_at_once ? 5000 : 500));
  EXPECT_EQ(early.has_value(), c.ends_at_once);
  held.Release();
  auto status = early ? early : door.WaitExit();
  ASSERT_TRUE(status.has_value()) << "the door did not end";
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, e2e::kRejected);
  EXPECT_EQ(door.Node().ReadMessageFile(),
            std::string(kEarlier) + (c.saved ? "one\r\ntwo\r\nthree\r\n" : ""));
  EXPECT_FALSE(screen.Contains(kFarewell));
  if (c.remote) {
    EXPECT_EQ(door.CallerLine().OutputSpeed(), B0);
  }
  EXPECT_TRUE(e2e::Unlocked(door.Node().MessageFile()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SignalsInTheLockWait,
    testing::Values(LockWaitCase{"OneSignalOnARemoteCall", true, false, false, true},
                    LockWaitCase{"TwoSignalsOnARemoteCall", true, true, true, false},
                    LockWaitCase{"OneSignalOnALocalCall", false, false, true, false}),
    [](const testing::TestParamInfo<LockWaitCase>& info) { return info.param.name; });

}  // namespace
