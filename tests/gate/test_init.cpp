// `gate --init` given every item by its options and item files: the node it
// makes and the modes it gives it, the items it refuses (and then makes
// nothing), and what it keeps or replaces. The questions on the terminal
// are run end to end in tests/e2e.

#include <sys/stat.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "fakes/fake_platform.h"
#include "gate/config_items.h"
#include "gate/gate_config.h"
#include "gate/init.h"
#include "gate/password_check.h"
#include "platform/files/item_reader.h"

namespace {

namespace fs = std::filesystem;

// A folder for node directories, and the account and password files
// beside them.
struct Site {
  Site() {
    dir.Write("acct.txt", "1234\n");
    dir.Write("pw.txt", "secret99\n");
  }
  fs::path Node() const { return dir.path() / "node1"; }
  fs::path Drive() const { return dir.path() / "drive_c"; }
  gate::InitOptions Options() const {
    gate::InitOptions options;
    options.node_dir = Node();
    options.level = "20";
    options.account_file = dir.path() / "acct.txt";
    options.password_file = dir.path() / "pw.txt";
    return options;
  }
  int Init(const gate::InitOptions& options) {
    out.str("");
    err.str("");
    return gate::RunInit(options, out, err);
  }
  gate::GateConfig Config() const {
    platform::Files files(Node());
    return gate::ReadGateConfig(files);
  }
  fakes::TempDir dir;
  std::ostringstream out;
  std::ostringstream err;
};

mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

TEST(Init, MakesANodeTheGateReadsAndTheCheckCallsArmed) {
  Site site;
  ASSERT_EQ(site.Init(site.Options()), 0) << site.err.str() << site.out.str();

  gate::GateConfig config = site.Config();
  EXPECT_EQ(config.account, "1234");
  EXPECT_EQ(config.flagged_level, 20);
  EXPECT_EQ(gate::ClassifyPasswordItem(config.password), gate::PasswordItem::kHash);
  EXPECT_TRUE(config.password.starts_with("$y$")) << "yescrypt is Debian's preferred method";
  EXPECT_TRUE(gate::PasswordMatches("secret99", config.password));
  EXPECT_FALSE(gate::PasswordMatches("secret98", config.password));
  EXPECT_EQ(ModeOf(site.Node() / "SECURE.DAT"), 0600u);

  // Drive C is a folder beside the node, for every node made this way.
  EXPECT_EQ(fs::read_symlink(site.Node() / "dosdevices/c:"), site.Drive());
  EXPECT_TRUE(fs::is_directory(site.Drive() / "OT/DISPLAY"));
  EXPECT_TRUE(fs::exists(site.dir.path() / "pw.txt")) << "the password file stays";
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(site.Node())) {
    names.push_back(entry.path().filename());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"GATE.INI", "SECURE.DAT", "dosdevices"}))
      << "no temporary file is left";

  std::string out = site.out.str();
  // No COM2 link is made (gate-adapter makes it for each call), so the
  // count of warnings depends on whether this machine has /dev/ttyS1.
  EXPECT_NE(out.find("Armed (0 errors, "), std::string::npos) << out;
  EXPECT_NE(out.find("a caller at level 20 is challenged and can pass."), std::string::npos);
  EXPECT_EQ(out.find("secret99"), std::string::npos);

  // A second node shares the drive.
  gate::InitOptions second = site.Options();
  second.node_dir = site.dir.path() / "node2";
  ASSERT_EQ(site.Init(second), 0) << site.err.str();
  EXPECT_EQ(fs::read_symlink(second.node_dir / "dosdevices/c:"), site.Drive());
}

TEST(Init, TakesThePasswordFilesFirstLineWithoutItsLineEnd) {
  Site site;
  site.dir.Write("pw.txt", "pass, \"word\"\r\nnot this\r\n");
  gate::InitOptions options = site.Options();
  options.drive_c = site.dir.path() / "elsewhere";
  options.level = "-7";
  ASSERT_EQ(site.Init(options), 0) << site.err.str();
  gate::GateConfig config = site.Config();
  EXPECT_TRUE(gate::PasswordMatches("pass, \"word\"", config.password));
  EXPECT_EQ(config.flagged_level, -7);
  EXPECT_EQ(fs::read_symlink(site.Node() / "dosdevices/c:"), site.dir.path() / "elsewhere");
  EXPECT_TRUE(fs::is_directory(site.dir.path() / "elsewhere/OT/DISPLAY"));
}

struct RefusalCase {
  const char* name;
  std::function<void(Site&, gate::InitOptions&)> change;
  std::string says;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class Refusals : public testing::TestWithParam<RefusalCase> {};

// An item no caller could type, or one SECURE.DAT would read back otherwise,
// is refused before anything is made.
TEST_P(Refusals, LeaveNothingBehind) {
  const RefusalCase& c = GetParam();
  Site site;
  gate::InitOptions options = site.Options();
  c.change(site, options);
  EXPECT_EQ(site.Init(options), 2);
  EXPECT_NE(site.err.str().find(c.says), std::string::npos) << site.err.str();
  EXPECT_FALSE(fs::exists(site.Node()));
  EXPECT_FALSE(fs::exists(site.Drive()));
  EXPECT_EQ(site.out.str(), "");
}

auto Level(std::string text) {
  return [text](Site&, gate::InitOptions& o) { o.level = text; };
}
auto AccountFile(std::string bytes) {
  return [bytes](Site& s, gate::InitOptions&) { s.dir.Write("acct.txt", bytes); };
}
auto PasswordFile(std::string bytes) {
  return [bytes](Site& s, gate::InitOptions&) { s.dir.Write("pw.txt", bytes); };
}

INSTANTIATE_TEST_SUITE_P(
    Items, Refusals,
    testing::Values(
        RefusalCase{"LevelWithLetters", Level("20x"),
                    "--level: the flagged level must be a decimal number in -32768..32767"},
        RefusalCase{"LevelOutOfRange", Level("40000"), "--level: the flagged level must be"},
        RefusalCase{"LevelWithABlank", Level(" 20"), "--level: the flagged level must be"},
        RefusalCase{"HexadecimalLevel", Level("&H14"), "--level: the flagged level must be"},
        RefusalCase{"AccountWithAComma", AccountFile("12,34\n"),
                    "the account file's first line: the account number holds a comma"},
        RefusalCase{"AccountWithAQuote", AccountFile("12\"34\n"),
                    "the account file's first line: the account number holds a double quote"},
        RefusalCase{"AccountWithACtrlZ", AccountFile("12\x1A" "34\n"),
                    "the account number holds a Ctrl-Z, which SECURE.DAT reads as the end"},
        RefusalCase{"AccountWithABlankInFront", AccountFile(" 1234\n"),
                    "the account number begins or ends with a blank"},
        RefusalCase{"ShortAccount", AccountFile("123\r\n"),
                    "the account number has 3 characters; a caller types 4 to 15"},
        RefusalCase{"LongAccount", AccountFile("1234567890123456\n"), "has 16 characters"},
        RefusalCase{"AccountNoCallerCanType", AccountFile("12~4\n"),
                    "the account number: character 3 cannot be typed"},
        RefusalCase{"BoardWithAColourCode",
                    [](Site&, gate::InitOptions& o) { o.board = "The ~4Red~7 Board"; },
                    "--board: the board's name holds a tilde"},
        RefusalCase{"BoardTooLong",
                    [](Site&, gate::InitOptions& o) { o.board = std::string(61, 'B'); },
                    "--board: the board's name is longer than 60 characters"},
        RefusalCase{"PauseThatDoesNotRead",
                    [](Site&, gate::InitOptions& o) { o.pause = "forever"; },
                    "--pause forever: not off, key or 1 to 60 seconds"},
        RefusalCase{"ShortPassword", PasswordFile("secret9\n"),
                    "the password file's first line: the password has 7 characters"},
        RefusalCase{"EmptyPasswordFile", PasswordFile(""), "the password is empty"},
        RefusalCase{"PasswordWithATrailingBlank", PasswordFile("secret99 \n"),
                    "the password begins or ends with a blank"},
        RefusalCase{"PasswordNoCallerCanType", PasswordFile("secret`99\n"),
                    "character 7 cannot be typed"},
        RefusalCase{"NoPasswordFile",
                    [](Site& s, gate::InitOptions& o) { o.password_file = s.dir.path() / "none"; },
                    "cannot read the password file"},
        // Only a bounded regular file is read: a FIFO with no writer, or a
        // device that never ends, would hang --init or fill its memory.
        RefusalCase{"PasswordFileIsAFifo",
                    [](Site& s, gate::InitOptions& o) {
                      o.password_file = s.dir.path() / "fifo";
                      ASSERT_EQ(mkfifo(o.password_file->c_str(), 0600), 0);
                    },
                    "cannot read the password file: " },
        RefusalCase{"PasswordFileIsADevice",
                    [](Site&, gate::InitOptions& o) { o.password_file = "/dev/zero"; },
                    "cannot read the password file: /dev/zero is not a regular file"},
        RefusalCase{"AccountFileIsAFifo",
                    [](Site& s, gate::InitOptions& o) {
                      o.account_file = s.dir.path() / "fifo";
                      ASSERT_EQ(mkfifo(o.account_file->c_str(), 0600), 0);
                    },
                    "is not a regular file"},
        RefusalCase{"PasswordFileTooLarge",
                    PasswordFile("secret99\n" + std::string(70 * 1024, 'x')),
                    "cannot read the password file: "}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST(Init, KeepsAnExistingConfigurationUnlessForced) {
  Site site;
  site.dir.Write("node1/secure.dat", "1234,old-pass,20\r\n");
  EXPECT_EQ(site.Init(site.Options()), 2);
  EXPECT_NE(site.err.str().find("secure.dat is there already; --force replaces it"),
            std::string::npos)
      << site.err.str();
  EXPECT_EQ(site.dir.Read("node1/secure.dat"), "1234,old-pass,20\r\n");
  EXPECT_FALSE(fs::exists(site.Node() / "dosdevices"));

  gate::InitOptions forced = site.Options();
  forced.force = true;
  ASSERT_EQ(site.Init(forced), 0) << site.err.str();
  EXPECT_TRUE(gate::PasswordMatches("secret99", site.Config().password));
  EXPECT_EQ(ModeOf(site.Node() / "secure.dat"), 0600u);
  EXPECT_FALSE(fs::exists(site.Node() / "SECURE.DAT")) << "the existing name is kept";
}

TEST(Init, KeepsAnExistingDriveLinkUnlessToldOtherwise) {
  Site site;
  fs::create_directories(site.Node() / "dosdevices");
  fs::create_directories(site.dir.path() / "shared");
  fs::create_directory_symlink(site.dir.path() / "shared", site.Node() / "dosdevices/c:");

  ASSERT_EQ(site.Init(site.Options()), 0) << site.err.str();
  EXPECT_EQ(fs::read_symlink(site.Node() / "dosdevices/c:"), site.dir.path() / "shared");
  EXPECT_TRUE(fs::is_directory(site.dir.path() / "shared/OT/DISPLAY"));
  EXPECT_FALSE(fs::exists(site.Drive()));

  gate::InitOptions moved = site.Options();
  moved.force = false;
  moved.drive_c = site.dir.path() / "other";
  fs::remove(site.Node() / "SECURE.DAT");
  EXPECT_EQ(site.Init(moved), 2);
  EXPECT_NE(site.err.str().find("--force points it at"), std::string::npos) << site.err.str();
  EXPECT_FALSE(fs::exists(site.Node() / "SECURE.DAT"));

  moved.force = true;
  ASSERT_EQ(site.Init(moved), 0) << site.err.str();
  EXPECT_EQ(fs::read_symlink(site.Node() / "dosdevices/c:"), site.dir.path() / "other");
}

// A link that leads to --drive-c's folder by a relative target (as run-gate
// --drive-c ../drive_c writes it) already leads there: it is kept as it is.
TEST(Init, KeepsARelativeDriveLinkToTheFolderAsked) {
  Site site;
  fs::create_directories(site.Node() / "dosdevices");
  fs::create_directories(site.Drive());
  fs::create_directory_symlink("../../drive_c", site.Node() / "dosdevices/c:");
  gate::InitOptions options = site.Options();
  options.drive_c = site.Drive();
  ASSERT_EQ(site.Init(options), 0) << site.err.str();
  EXPECT_EQ(fs::read_symlink(site.Node() / "dosdevices/c:"), "../../drive_c");
  EXPECT_TRUE(fs::is_directory(site.Drive() / "OT/DISPLAY"));
}

// Sets the umask for one test and puts the old one back on every way out.
class Umask {
 public:
  explicit Umask(mode_t mask) : old_(umask(mask)) {}
  ~Umask() { umask(old_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t old_;
};

// Under a umask that takes nothing away, everything made has its own mode,
// and nothing can be written by the group or others: they could otherwise
// rename SECURE.DAT away and put in a password of their own.
TEST(Init, MakesNothingOthersCanWriteWhateverTheUmask) {
  Site site;
  gate::InitOptions options = site.Options();
  options.node_dir = site.dir.path() / "srv/bbs/node1";
  options.drive_c = site.dir.path() / "srv/drive_c";
  options.board = "The Eel Pit";
  {
    Umask open(0);
    ASSERT_EQ(site.Init(options), 0) << site.err.str() << site.out.str();
  }
  const fs::path made[] = {"srv", "srv/bbs", "srv/bbs/node1", "srv/bbs/node1/dosdevices",
                           "srv/drive_c", "srv/drive_c/OT", "srv/drive_c/OT/DISPLAY"};
  for (const fs::path& folder : made) EXPECT_EQ(ModeOf(site.dir.path() / folder), 0755u) << folder;
  EXPECT_EQ(ModeOf(options.node_dir / "SECURE.DAT"), 0600u);
  EXPECT_EQ(ModeOf(options.node_dir / "GATE.INI"), 0644u);
  EXPECT_NE(site.out.str().find("Armed (0 errors, "), std::string::npos) << site.out.str();
}

// The board's name and the pause go into the node's settings, and the check
// shows them; a second --init changes the settings it is given under the
// file's own name and keeps every other line of it.
TEST(Init, WritesTheNodesSettings) {
  Site site;
  gate::InitOptions options = site.Options();
  options.board = "The Eel Pit";
  options.pause = "key";
  ASSERT_EQ(site.Init(options), 0) << site.err.str();
  const std::string header =
      "# Settings of this node's gate (man gate, GATE.INI): key = value, keys in any\n"
      "# letter case, # at the start of a comment line.\n";
  const std::string lockout =
      "lockout = on\nlockout-failures = 3\nlockout-window = 15\nlockout-minutes = 15\n"
      "lockout-longest = 1440\n";
  EXPECT_EQ(site.dir.Read("node1/GATE.INI"),
            header + "board = The Eel Pit\npause = key\n" + lockout);
  EXPECT_NE(site.out.str().find("made     " + (site.Node() / "GATE.INI").string()),
            std::string::npos)
      << site.out.str();
  EXPECT_NE(site.out.str().find("the completion screen returns callers to \"The Eel Pit\""),
            std::string::npos)
      << site.out.str();
  EXPECT_NE(site.out.str().find("after the last screen the gate waits for a key"),
            std::string::npos)
      << site.out.str();

  fs::rename(site.Node() / "GATE.INI", site.Node() / "gate.ini");
  site.dir.Write("node1/gate.ini", site.dir.Read("node1/gate.ini") + "# mine\n");
  options.force = true;
  options.board = "Eel Pit Two";
  options.pause.reset();
  ASSERT_EQ(site.Init(options), 0) << site.err.str();
  EXPECT_EQ(site.dir.Read("node1/gate.ini"),
            header + "board = Eel Pit Two\npause = key\n" + lockout + "# mine\n");
  EXPECT_FALSE(fs::exists(site.Node() / "GATE.INI"));
}

// The file's text gives each item back exactly, whatever blanks it holds.
// A node without GATE.INI gets one with every lockout key at its default;
// --lockout options then change only their keys, and a value that does not
// read is refused before anything is made.
TEST(Init, WritesTheLockoutToGateIniAndChangesOnlyTheKeysGiven) {
  Site site;
  ASSERT_EQ(site.Init(site.Options()), 0) << site.err.str();
  EXPECT_EQ(site.dir.Read("node1/GATE.INI").substr(site.dir.Read("node1/GATE.INI").find("lockout")),
            "lockout = on\nlockout-failures = 3\nlockout-window = 15\nlockout-minutes = 15\n"
            "lockout-longest = 1440\n");
  EXPECT_EQ(ModeOf(site.Node() / "GATE.INI"), 0644u);

  site.dir.Write("node1/GATE.INI", "# mine\nboard = The Eel Pit\nlockout-failures = 3\n");
  gate::InitOptions off = site.Options();
  off.force = true;
  off.settings = {{"lockout", "off"}};
  ASSERT_EQ(site.Init(off), 0) << site.err.str();
  EXPECT_EQ(site.dir.Read("node1/GATE.INI"),
            "# mine\nboard = The Eel Pit\nlockout-failures = 3\nlockout = off\n");
  EXPECT_NE(site.out.str().find("lockout off"), std::string::npos) << site.out.str();

  gate::InitOptions bad = site.Options();
  bad.node_dir = site.dir.path() / "node2";
  bad.settings = {{"lockout-window", "a while"}};
  EXPECT_EQ(site.Init(bad), 2);
  EXPECT_EQ(site.err.str(),
            "gate --init: --lockout-window: lockout-window must be a whole number of minutes from"
            " 1 to 1440\n");
  EXPECT_FALSE(fs::exists(bad.node_dir));
}

TEST(ConfigText, ReadsBackItemForItem) {
  std::string hash = gate::MakePasswordHash("secret99");
  platform::ItemReader reader(gate::ConfigText("12 34", hash, -32768));
  EXPECT_EQ(reader.ReadText(), "12 34");
  EXPECT_EQ(reader.ReadText(), hash);
  EXPECT_EQ(reader.ReadInt16(), -32768);
  EXPECT_TRUE(reader.AtEnd());
}

TEST(PlainLevel, TakesOnlyPlainDecimalNumbersInRange) {
  EXPECT_EQ(gate::PlainLevel("20"), 20);
  EXPECT_EQ(gate::PlainLevel("+7"), 7);
  EXPECT_EQ(gate::PlainLevel("-32768"), -32768);
  EXPECT_EQ(gate::PlainLevel("32767"), 32767);
  for (std::string_view bad : {"", "+", "-", "32768", "-32769", "2 0", " 20", "20 ", "2e1",
                               "20.0", "&H14", "0x14", "++2"}) {
    EXPECT_FALSE(gate::PlainLevel(bad).has_value()) << bad;
  }
}

}  // namespace
