// Numbered files: reading data files, appending whole lines to a message
// file under its lock and only to a regular file, and DOS names on Linux.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_platform.h"
#include "platform/base/failure.h"
#include "platform/files/files.h"
#include "support/file_faults.h"

namespace {

namespace fs = std::filesystem;
using platform::Files;
using platform::RunTimeFailure;
using test_support::FileSizeLimit;
using test_support::HeldLock;
using namespace std::chrono_literals;

class FilesTest : public testing::Test {
 protected:
  fakes::TempDir dir;
  Files files{dir.path()};
};

TEST_F(FilesTest, ReadsLinesOfAFileFoundWithoutRegardToCase) {
  dir.Write("otdoors.dat", "COM0:\r\n\r\n2 400\nlast");
  files.OpenForInput("OTDOORS.DAT", 1);
  EXPECT_EQ(files.LineInput(1), "COM0:");
  EXPECT_EQ(files.LineInput(1), "");
  EXPECT_EQ(files.LineInput(1), "2 400");
  EXPECT_FALSE(files.AtEnd(1));
  EXPECT_EQ(files.LineInput(1), "last");
  EXPECT_TRUE(files.AtEnd(1));
  EXPECT_THROW(files.LineInput(1), RunTimeFailure);
}

TEST_F(FilesTest, ReadsTheConfigurationItems) {
  dir.Write("SECURE.DAT", "  1234  ,\"pass, word\"\r\n20\r\n");
  files.OpenForInput("secure.dat", 2);
  EXPECT_EQ(files.InputText(2), "1234");
  EXPECT_EQ(files.InputText(2), "pass, word");
  EXPECT_EQ(files.InputInt16(2), 20);
  EXPECT_TRUE(files.AtEnd(2));
  EXPECT_THROW(files.InputText(2), RunTimeFailure);
}

TEST_F(FilesTest, InputNeedsAnExistingRegularFile) {
  EXPECT_THROW(files.OpenForInput("MISSING.DAT", 1), RunTimeFailure);
  fs::create_directory(dir.path() / "ADIR");
  EXPECT_THROW(files.OpenForInput("ADIR", 1), RunTimeFailure);
  // A FIFO under a data file's name must not hang the door.
  ASSERT_EQ(mkfifo((dir.path() / "PIPE.DAT").c_str(), 0600), 0);
  EXPECT_THROW(files.OpenForInput("PIPE.DAT", 1), RunTimeFailure);
  EXPECT_EQ(files.OpenCount(), 0);
}

TEST_F(FilesTest, FileNumbers) {
  dir.Write("A.DAT", "a\r\n");
  for (int bad : {0, -1, 256}) {
    EXPECT_THROW(files.OpenForInput("A.DAT", bad), RunTimeFailure) << bad;
  }
  EXPECT_EQ(files.FreeFile(), 1);
  files.OpenForInput("A.DAT", 1);
  files.OpenForInput("A.DAT", 255);
  EXPECT_THROW(files.OpenForInput("A.DAT", 1), RunTimeFailure);
  EXPECT_THROW(files.OpenForAppend("B.DAT", 255), RunTimeFailure);
  EXPECT_EQ(files.FreeFile(), 2);
  EXPECT_EQ(files.OpenCount(), 2);
  EXPECT_THROW(files.LineInput(2), RunTimeFailure);

  files.Close(1);
  files.Close(1);
  EXPECT_EQ(files.FreeFile(), 1);
  EXPECT_EQ(files.OpenCount(), 1);
  files.CloseAll();
  files.CloseAll();
  EXPECT_EQ(files.OpenCount(), 0);

  for (int n = 1; n <= 255; ++n) files.OpenForInput("A.DAT", n);
  EXPECT_THROW(files.FreeFile(), RunTimeFailure);
}

TEST_F(FilesTest, ReadingAndWritingNeedTheirMode) {
  dir.Write("A.DAT", "a\r\n");
  files.OpenForInput("A.DAT", 1);
  files.OpenForAppend("B.DAT", 2);
  EXPECT_THROW(files.WriteLine(1, "x"), RunTimeFailure);
  EXPECT_THROW(files.LineInput(2), RunTimeFailure);
  EXPECT_THROW(files.InputText(2), RunTimeFailure);
  EXPECT_THROW(files.AtEnd(2), RunTimeFailure);
}

TEST_F(FilesTest, AppendCreatesTheFileAndEndsEachLineWithCrLf) {
  mode_t old_mask = umask(022);
  files.OpenForAppend("MSG.TXT", 1);
  umask(old_mask);
  files.WriteLine(1, "first line");
  files.WriteLine(1, "");
  files.Close(1);
  EXPECT_EQ(dir.Read("MSG.TXT"), "first line\r\n\r\n");
  EXPECT_EQ(fs::status(dir.path() / "MSG.TXT").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);

  files.OpenForAppend("msg.txt", 1);
  files.WriteLine(1, "more");
  files.Close(1);
  EXPECT_EQ(dir.Read("MSG.TXT"), "first line\r\n\r\nmore\r\n");
}

TEST_F(FilesTest, AppendStartsAtACtrlZInTheLast128Bytes) {
  struct Case {
    std::string before;
    std::string after;
  };
  const std::string far_text(200, 'x');
  const Case cases[] = {
      {"old\r\n\x1A\x1A\x1A", "old\r\nnew\r\n"},
      {"old\r\n\x1A" + std::string(120, ' '), "old\r\nnew\r\n"},
      {"\x1A", "new\r\n"},
      {"a\x1A" + far_text, "a\x1A" + far_text + "new\r\n"},
      {"old\r\n", "old\r\nnew\r\n"},
  };
  for (const auto& c : cases) {
    dir.Write("LOG.TXT", c.before);
    files.OpenForAppend("LOG.TXT", 1);
    files.WriteLine(1, "new");
    files.Close(1);
    EXPECT_EQ(dir.Read("LOG.TXT"), c.after) << testing::PrintToString(c.before);
  }
}

// Only a regular file of its own is appended to: a link in its place is not
// followed (its target keeps every byte, Ctrl-Z included, and a dangling one
// creates nothing), a second name of another file (a hard link) is refused
// as well, and nothing else under the name is opened, a FIFO without
// waiting for a reader.
TEST_F(FilesTest, AppendTakesOnlyARegularFileAndFollowsNoLink) {
  struct Case {
    const char* name;
    void (*make)(const fs::path& at, const fs::path& dir);
    const char* says;
  };
  const std::string target_text = "export PATH\n\x1A more of the file\n";
  dir.Write("profile", target_text);
  const Case cases[] = {
      {"link to a file",
       [](const fs::path& at, const fs::path& d) { fs::create_symlink(d / "profile", at); },
       " is a symbolic link"},
      {"dangling link",
       [](const fs::path& at, const fs::path& d) { fs::create_symlink(d / "created", at); },
       " is a symbolic link"},
      {"link to a device",
       [](const fs::path& at, const fs::path&) { fs::create_symlink("/dev/null", at); },
       " is a symbolic link"},
      {"hard link to a file",
       [](const fs::path& at, const fs::path& d) { fs::create_hard_link(d / "profile", at); },
       " is one of 2 names of one file (a hard link), not a file of its own"},
      {"FIFO", [](const fs::path& at, const fs::path&) { mkfifo(at.c_str(), 0600); },
       " is not a regular file"},
      {"folder", [](const fs::path& at, const fs::path&) { fs::create_directory(at); },
       ": Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path at = dir.path() / "1.BBS";
    fs::remove(at);
    c.make(at, dir.path());
    try {
      files.OpenForAppend("1.BBS", 1);
      ADD_FAILURE() << "opened";
    } catch (const RunTimeFailure& failure) {
      EXPECT_NE(std::string(failure.what()).find(at.string() + c.says), std::string::npos)
          << failure.what();
    }
    EXPECT_EQ(files.OpenCount(), 0);
    EXPECT_EQ(dir.Read("profile"), target_text);
    EXPECT_FALSE(fs::exists(dir.path() / "created"));
  }
}

TEST_F(FilesTest, AFailedWriteIsARunTimeFailureAndLeavesNoPartOfTheLine) {
  dir.Write("BIG.TXT", "before\r\n");
  files.OpenForAppend("BIG.TXT", 1);
  // A file size limit makes write() stop part-way and then fail with EFBIG,
  // the way a full disk would.
  {
    FileSizeLimit limit(12);
    EXPECT_THROW(files.WriteLine(1, "hello"), RunTimeFailure);
  }
  files.Close(1);
  EXPECT_EQ(dir.Read("BIG.TXT"), "before\r\n");
}

// A message goes in as a whole: all its lines, each with CR LF, or, when the
// write fails part-way, none of them.
TEST_F(FilesTest, SeveralLinesGoInWholeOrNotAtAll) {
  dir.Write("MSG.TXT", "before\r\n");
  files.OpenForAppend("MSG.TXT", 1);
  files.WriteLines(1, {"one", "", "three"});
  files.WriteLines(1, {});
  EXPECT_EQ(dir.Read("MSG.TXT"), "before\r\none\r\n\r\nthree\r\n");

  {
    FileSizeLimit limit(24);  // room for a part of the two lines only
    EXPECT_THROW(files.WriteLines(1, {"ab", "cd"}), RunTimeFailure);
  }
  files.Close(1);
  EXPECT_EQ(dir.Read("MSG.TXT"), "before\r\none\r\n\r\nthree\r\n");
}

// Files made without a clock and waiter of a door's own wait on the system
// clock in real time. That clock reads in hundredths, as a float, so by the
// steady clock the wait may come out up to about 15 ms short.
TEST_F(FilesTest, AppendWaitsForSomeoneElsesLockThenGivesUp) {
  constexpr auto kClockGrain = 15ms;
  dir.Write("1.BBS", "old\r\n");
  files.OpenForAppend("1.BBS", 2);
  HeldLock held(dir.path() / "1.BBS");
  ASSERT_TRUE(held.Held()) << "the file is locked already";
  Files other(dir.path());
  other.SetLockTimeout(120ms);
  auto started = std::chrono::steady_clock::now();
  EXPECT_THROW(other.OpenForAppend("1.BBS", 1), RunTimeFailure);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 120ms - kClockGrain);
  EXPECT_EQ(other.OpenCount(), 0);

  // A file already open waits at each line the same way.
  files.SetLockTimeout(120ms);
  started = std::chrono::steady_clock::now();
  EXPECT_THROW(files.WriteLine(2, "new"), RunTimeFailure);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 120ms - kClockGrain);
  EXPECT_EQ(dir.Read("1.BBS"), "old\r\n");
}

TEST_F(FilesTest, AppendWaitsUntilTheLockIsGivenBack) {
  auto held = std::make_unique<HeldLock>(dir.path() / "1.BBS");
  ASSERT_TRUE(held->Held()) << "the file is locked already";
  std::atomic<bool> released{false};
  std::atomic<bool> saw_released{false};
  std::thread door([&] {
    Files other(dir.path());
    other.SetLockTimeout(10s);
    other.OpenForAppend("1.BBS", 7);
    saw_released = released.load();
    other.WriteLine(7, "second");
  });
  released = true;
  held.reset();
  door.join();
  EXPECT_TRUE(saw_released);
  EXPECT_EQ(dir.Read("1.BBS"), "second\r\n");
}

// The lock wait of a door: timed on the door's clock and paused in its waiter,
// so the fake clock drives it and no real time passes.
struct LockWait {
  LockWait() {
    std::int16_t status = 0;
    world.line.OpenPort(2, status, 8, 0, 2400, 3, 0);
    world.waiter.limit = 60;
  }
  fs::path File() const { return world.dir.path() / "1.BBS"; }

  fakes::FakeWorld world;
  Files& files = world.files;
};

TEST(LockWait, GivesUpAfterTheTimeoutOnTheDoorsClock) {
  struct Case {
    const char* name;
    double start_of_day;
    double step;  // the clock set on or back by this, 3 s into the wait
  };
  const Case cases[] = {
      {"noon", 12 * 3600.0, 0},
      {"across midnight", 86395.0, 0},
      {"clock set back an hour", 12 * 3600.0, -3600},
      {"clock set back across midnight", 1.0, -10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LockWait wait;
    wait.world.clock.SetTimeOfDay(c.start_of_day);
    wait.world.dir.Write("1.BBS", "old\r\n");
    HeldLock held(wait.File());
    ASSERT_TRUE(held.Held()) << "the file is locked already";
    bool stepped = false;
    wait.world.waiter.on_wake = [&] {
      if (!stepped && wait.world.clock.Now() >= 3.0) {
        wait.world.clock.StepTimeOfDay(c.step);
        stepped = true;
      }
    };
    auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(wait.files.OpenForAppend("1.BBS", 1), RunTimeFailure);
    EXPECT_GE(wait.world.clock.Now(), 10.0);
    EXPECT_LE(wait.world.clock.Now(), 10.0 + 0.1);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s) << "no real time waited";
    EXPECT_EQ(wait.world.waiter.blocks, 0) << "the wait pauses, for keys are not read";
    EXPECT_GE(wait.world.waiter.pauses, 200);
    EXPECT_EQ(wait.files.OpenCount(), 0);
  }
}

// Keys and bytes that come while the door waits for the lock stay for the
// dialog; the wait ends as soon as the other program lets go.
TEST(LockWait, TakesTheLockOnceGivenBackAndLeavesTheKeys) {
  LockWait wait;
  wait.files.OpenForAppend("1.BBS", 1);
  auto held = std::make_unique<HeldLock>(wait.File());
  ASSERT_TRUE(held->Held()) << "the file is locked already";
  wait.world.keyboard.Press("k", 1.0);
  wait.world.line.Receive("b", 1.0);
  wait.world.waiter.on_wake = [&] {
    if (wait.world.clock.Now() >= 4.0) held.reset();
  };
  wait.files.WriteLine(1, "second");
  EXPECT_GE(wait.world.clock.Now(), 4.0);
  EXPECT_LE(wait.world.clock.Now(), 4.0 + 0.06);
  EXPECT_EQ(wait.world.dir.Read("1.BBS"), "second\r\n");
  EXPECT_EQ(wait.world.keyboard.Pending(), 1U);
  EXPECT_EQ(wait.world.line.ByteWaiting(), 1);
}

// A hang-up signal during the wait is taken as everywhere: the first, with a
// line open, only marks the carrier lost, and the wait goes on to take the
// lock, so the caller's line is still saved; a second, or a first without a
// line, ends the door at once.
TEST(LockWait, AFirstHangUpSignalWaitsOnASecondEndsAtOnce) {
  struct Case {
    const char* name;
    bool line_open;
    std::vector<double> signals;
    bool saved;
    double ended_at;
  };
  const Case cases[] = {
      {"one signal", true, {2.0}, true, 5.0},
      {"two signals", true, {2.0, 3.0}, false, 3.0},
      {"both at once", true, {2.0, 2.0}, false, 2.0},
      {"one signal without a line", false, {2.0}, false, 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LockWait wait;
    if (!c.line_open) wait.world.line.ClosePort();
    wait.files.OpenForAppend("1.BBS", 1);
    auto held = std::make_unique<HeldLock>(wait.File());
    ASSERT_TRUE(held->Held()) << "the file is locked already";
    for (double at : c.signals) wait.world.waiter.HangUpSignal(at);
    wait.world.waiter.on_wake = [&] {
      if (wait.world.clock.Now() >= 5.0) held.reset();
    };
    if (c.saved) {
      wait.files.WriteLine(1, "typed before the hang-up");
      EXPECT_EQ(wait.world.dir.Read("1.BBS"), "typed before the hang-up\r\n");
      EXPECT_EQ(wait.world.line.CarrierLost(), 1);
    } else {
      EXPECT_THROW(wait.files.WriteLine(1, "typed before the hang-up"), RunTimeFailure);
      EXPECT_EQ(wait.world.dir.Read("1.BBS"), "");
    }
    EXPECT_NEAR(wait.world.clock.Now(), c.ended_at, 0.06);
  }
}

// The lock is held for one write, not from open to close: a door whose caller
// is still typing never keeps another node's door out of the file.
TEST_F(FilesTest, DoorsWithTheFileOpenTogetherAppendWholeLinesInTurn) {
  Files other(dir.path());
  files.SetLockTimeout(0ms);
  other.SetLockTimeout(0ms);
  files.OpenForAppend("1.BBS", 1);
  other.OpenForAppend("1.BBS", 1);
  files.WriteLine(1, "a1");
  other.WriteLine(1, "b1");
  files.WriteLine(1, "a2");
  files.Close(1);
  other.Close(1);
  EXPECT_EQ(dir.Read("1.BBS"), "a1\r\nb1\r\na2\r\n");
}

TEST_F(FilesTest, DriveNamesGoThroughDosDevices) {
  fs::create_directories(dir.path() / "drive_c" / "OT" / "Display");
  fs::create_directories(dir.path() / "dosdevices");
  fs::create_directory_symlink(dir.path() / "drive_c", dir.path() / "dosdevices" / "c:");
  dir.Write("drive_c/OT/Display/1.bbs", "old\r\n");

  EXPECT_EQ(files.Resolve("C:\\OT\\DISPLAY\\1.BBS"),
            dir.path() / "dosdevices" / "c:" / "OT" / "Display" / "1.bbs");
  files.OpenForAppend("C:\\OT\\DISPLAY\\1.BBS", 1);
  files.WriteLine(1, "new");
  files.Close(1);
  EXPECT_EQ(dir.Read("drive_c/OT/Display/1.bbs"), "old\r\nnew\r\n");

  // A missing last component is created under its written name.
  files.OpenForAppend("c:\\ot\\display\\2.BBS", 1);
  files.Close(1);
  EXPECT_TRUE(fs::exists(dir.path() / "drive_c" / "OT" / "Display" / "2.BBS"));
  // A missing directory is not made up.
  EXPECT_THROW(files.OpenForAppend("C:\\NOPE\\1.BBS", 1), RunTimeFailure);
}

TEST_F(FilesTest, DriveWithoutDosDevicesEntryIsTheRoot) {
  EXPECT_EQ(files.Resolve("C:\\NO_SUCH_DIR_HERE\\X.TXT"), fs::path("/NO_SUCH_DIR_HERE/X.TXT"));
  fs::create_directories(dir.path() / "dosdevices");
  EXPECT_EQ(files.Resolve("d:/NO_SUCH_DIR_HERE/X.TXT"), fs::path("/NO_SUCH_DIR_HERE/X.TXT"));
  EXPECT_EQ(files.Resolve("SUB\\A.DAT"), dir.path() / "SUB" / "A.DAT");
}

TEST_F(FilesTest, NamesThatCouldClimbOutAreRefused) {
  dir.Write("A.DAT", "a\r\n");
  using namespace std::string_literals;
  const std::string cases[] = {
      "..",          ".",           "..\\A.DAT",   "SUB\\..\\A.DAT", "C:\\OT\\..\\..\\etc\\passwd",
      "C:..\\X",     "SUB/../A.DAT", "SUB\\\\A.DAT", "C:\\OT\\",      "C:",
      "",            "\\A.DAT",     "A.DAT\0x"s,   "./A.DAT",
  };
  for (const auto& name : cases) {
    EXPECT_THROW(files.Resolve(name), RunTimeFailure) << testing::PrintToString(name);
    EXPECT_THROW(files.OpenForInput(name, 1), RunTimeFailure) << testing::PrintToString(name);
  }
}

TEST_F(FilesTest, EndProgramClosesEverythingAndThrowsTheCode) {
  files.OpenForAppend("A.TXT", 1);
  files.OpenForAppend("B.TXT", 2);
  try {
    platform::EndProgram(files, 3);
    FAIL() << "EndProgram returned";
  } catch (const platform::ProgramEnded& ended) {
    EXPECT_EQ(ended.code, 3);
  }
  EXPECT_EQ(files.OpenCount(), 0);
  // The locks went with the files.
  Files other(dir.path());
  other.SetLockTimeout(0ms);
  other.OpenForAppend("A.TXT", 1);
}

}  // namespace
