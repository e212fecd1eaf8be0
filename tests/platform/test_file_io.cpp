// The shared file jobs: reading a small file only when it is a bounded
// regular file, and placing a file or a link in one step without replacing
// what the caller did not ask to replace.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "fakes/fake_platform.h"
#include "platform/base/failure.h"
#include "platform/files/file_io.h"

namespace {

namespace fs = std::filesystem;
using platform::FinalLink;
using platform::Placement;
using platform::RunTimeFailure;

// The message of the run-time failure `read` throws, or "" when none.
template <typename Read>
std::string FailureOf(Read read) {
  // Only RunTimeFailure is caught, so any other exception escapes and fails the test. When nothing
  // is thrown the result holds no text, and the callers' searches for a message part fail too.
  try {
    read();
  } catch (const RunTimeFailure& failure) {
    return failure.what();
  }
  return "";
}

// lstat measures a link itself, not its target. The mask drops the file type bits, so a regular
// file's 0100600 comes back as 0600.
mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Restores the umask on every way out.
class Umask {
 public:
  // umask sets the new mask and returns the old one in one call. The mask belongs to the whole
  // process, so without the restore it would leak into later tests.
  explicit Umask(mode_t mask) : old_(umask(mask)) {}
  ~Umask() { umask(old_); }

 private:
  mode_t old_;
};

TEST(ReadSmallFile, ReadsOnlyABoundedRegularFileAndNeverBlocks) {
  fakes::TempDir dir;
  dir.Write("door32.sys", "2\r\n5\r\n");
  EXPECT_EQ(platform::ReadSmallFile(dir.path() / "door32.sys", 64), "2\r\n5\r\n");
  // The text is exactly 6 bytes, so the bound is inclusive; the first case below allows 5 and
  // fails.
  EXPECT_EQ(platform::ReadSmallFile(dir.path() / "door32.sys", 6), "2\r\n5\r\n");
  fs::create_symlink(dir.path() / "door32.sys", dir.path() / "link.sys");
  EXPECT_EQ(platform::ReadSmallFile(dir.path() / "link.sys", 64), "2\r\n5\r\n");
  // Nothing writes to this FIFO, so an ordinary blocking open for reading would hang the test
  // instead of failing it.
  ASSERT_EQ(mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir.path() / "zero");
  fs::create_directory(dir.path() / "folder");

  struct Case {
    const char* what;
    fs::path path;
    std::size_t limit;
    FinalLink final_link;
    std::string failure_part;
  };
  const Case cases[] = {
      {"larger than the bound", dir.path() / "door32.sys", 5, FinalLink::kFollow,
       "is larger than 5 bytes"},
      {"a FIFO, which would block", dir.path() / "fifo", 64, FinalLink::kFollow,
       "is not a regular file"},
      {"a device behind a link", dir.path() / "zero", 64, FinalLink::kFollow,
       "is not a regular file"},
      {"a directory", dir.path() / "folder", 64, FinalLink::kFollow, "is not a regular file"},
      {"missing", dir.path() / "missing", 64, FinalLink::kFollow,
       "cannot open " + (dir.path() / "missing").string() + ": No such file or directory"},
      {"a final link where links are refused", dir.path() / "link.sys", 64, FinalLink::kRefuse,
       "is a symbolic link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The calls above leave out the last argument and read through link.sys, so following is the
    // default; kRefuse turns the same link down.
    std::string failure = FailureOf([&] { platform::ReadSmallFile(c.path, c.limit, c.final_link); });
    EXPECT_NE(failure.find(c.failure_part), std::string::npos) << failure;
    EXPECT_NE(failure.find(c.path.filename().string()), std::string::npos) << failure;
  }
}

TEST(PlaceFile, ReplacesInOneStepOrKeepsWhatIsThere) {
  fakes::TempDir dir;
  fs::path target = dir.path() / "SECURE.DAT";
  Umask open_umask(0);
  platform::PlaceFile(target, "first", {0600, true, true, false});
  EXPECT_EQ(dir.Read("SECURE.DAT"), "first");
  EXPECT_EQ(ModeOf(target), 0600u) << "exactly the mode asked, whatever the umask";

  std::string failure =
      FailureOf([&] { platform::PlaceFile(target, "second", {0600, true, true, false}); });
  EXPECT_NE(failure.find("File exists"), std::string::npos) << failure;
  EXPECT_EQ(dir.Read("SECURE.DAT"), "first") << "kept when not asked to replace";

  platform::PlaceFile(target, "third", {0600, true, false, true});
  EXPECT_EQ(dir.Read("SECURE.DAT"), "third");
  {
    // 0666 without the bits of 022 is 0644. This guard ends with its block and puts back mask 0;
    // the outer one then restores the mask from before the test.
    Umask narrow(022);
    platform::PlaceFile(dir.path() / "OTDOORS.DAT", "x", {0666, false, false, true});
  }
  EXPECT_EQ(ModeOf(dir.path() / "OTDOORS.DAT"), 0644u) << "narrowed by the umask";
  // Both successful placements and a refused one came before, so a leftover from either would
  // show.
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_NE(entry.path().filename().string().front(), '.') << "no temporary file left";
  }
}

TEST(PlaceLink, PointsALinkInOneStepOrKeepsWhatIsThere) {
  fakes::TempDir dir;
  fs::path link = dir.path() / "com2";
  // The target is only text stored in the link and need not exist. The next call replaces it
  // without passing a flag, so replacing is the default.
  platform::PlaceLink(link, "/dev/pts/3");
  EXPECT_EQ(fs::read_symlink(link), "/dev/pts/3");
  platform::PlaceLink(link, "/proc/self/fd/5");
  EXPECT_EQ(fs::read_symlink(link), "/proc/self/fd/5");
  std::string failure = FailureOf([&] { platform::PlaceLink(link, "/dev/pts/4", false); });
  EXPECT_NE(failure.find("File exists"), std::string::npos) << failure;
  EXPECT_EQ(fs::read_symlink(link), "/proc/self/fd/5");
}

TEST(WriteAll, WritesEveryByteAndSaysWhenAWriteFails) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_TRUE(platform::WriteAll(fds[1], "hello"));
  char buffer[8] = {};
  EXPECT_EQ(read(fds[0], buffer, sizeof buffer), 5);
  // With no reader left, a write raises SIGPIPE, which by default kills the test process. Ignoring
  // the signal first turns it into an EPIPE error that WriteAll can report.
  close(fds[0]);
  struct sigaction ignore {};
  struct sigaction old {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old);
  EXPECT_FALSE(platform::WriteAll(fds[1], "lost"));
  // errno is checked before the calls below, which may change it.
  EXPECT_EQ(errno, EPIPE);
  sigaction(SIGPIPE, &old, nullptr);
  close(fds[1]);
}

}  // namespace
