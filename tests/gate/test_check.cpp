// `gate --check`: what it reports of SECURE.DAT's items and of a node's
// files, links and folders, whether it calls the gate armed, and what the
// verdict says the errors let happen. Items are never shown in the report.

#include <crypt.h>
#include <endian.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fakes/fake_platform.h"
#include "gate/check.h"
#include "gate/gate_world.h"
#include "gate/password_check.h"
#include "gate/tally.h"
#include "node/caller_identity.h"
#include "support/host_files.h"

namespace {

namespace fs = std::filesystem;
using gate::CheckReport;
using gate::Severity;

// The findings of one severity.
std::vector<std::string> Of(const CheckReport& report, Severity severity) {
  // The texts keep the report's order, and the vector is empty when nothing has that severity.
  std::vector<std::string> texts;
  for (const gate::Finding& finding : report.findings) {
    if (finding.severity == severity) texts.push_back(finding.text);
  }
  return texts;
}

bool Has(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// Looks for `part` as a plain substring of one finding, not across two. The severity has to match
// too: a text that moves from warning to error makes this false, which is how the tables pin both
// the words and their weight.
bool Says(const CheckReport& report, Severity severity, std::string_view part) {
  // Held in a local because begin() and end() must come from the same vector; two calls of Of
  // would give iterators into two different ones.
  auto texts = Of(report, severity);
  return std::any_of(texts.begin(), texts.end(),
                     [&](const std::string& text) { return text.find(part) != std::string::npos; });
}

// The whole report as a user reads it. It serves both as the failure message and as the text
// searched for secrets, so the secrecy check covers the headings and the verdict as well as the
// findings.
std::string Listing(const CheckReport& report) { return gate::FormatReport(report); }

// Uses the gate's own hash maker, so the configurations built here hold what the gate itself would
// write and this system's libcrypt can check.
std::string Hash(std::string_view password) { return gate::MakePasswordHash(password); }

// One row of the table. A row looks for a single finding and allows others beside it, so several
// rows can share one configuration and each pin a different finding, as the BlankLineLayout rows
// do.
struct ItemCase {
  // Becomes part of the test's name, so it must be unique in the table and made of letters, digits
  // or underscores.
  const char* name;
  // The raw bytes, line ends included: CR LF and a bare LF split the items differently.
  std::string config;
  int status;                  // 0 armed, 1 not
  Severity severity;           // of the finding that tells
  std::string says;            // part of that finding
  // Each is searched for as it stands, so it must not occur in the report's fixed wording: "20"
  // would be found in "flagged level 20" though nothing leaked.
  std::vector<std::string> secrets;  // never in the report
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ItemCase. Without it a failure would print the bytes of the struct.
void PrintTo(const ItemCase& c, std::ostream* out) { *out << c.name; }

// The parameterized tests run under the name Items/ConfigItems, so the plain TEST further down can
// use the same suite name without a clash.
class ConfigItems : public testing::TestWithParam<ItemCase> {};

// Runs the judge of the items alone on a string, with no node directory or file behind it. The
// expectations are not fatal, so a wrong status still lets the finding and the secrets be checked.
TEST_P(ConfigItems, AreReadAsTheGateReadsThemAndNeverShown) {
  const ItemCase& c = GetParam();
  CheckReport report;
  gate::CheckConfigItems(c.config, report);
  // Warnings and notes leave the status at 0, while every row that expects an error expects 1. A
  // row such as BlankLineLayoutNamed looks for a note and still expects 1, because its
  // configuration also causes errors.
  EXPECT_EQ(gate::CheckStatus(report), c.status) << Listing(report);
  EXPECT_TRUE(Says(report, c.severity, c.says)) << Listing(report);
  for (const std::string& secret : c.secrets) {
    // Searches the full listing and not just the finding named by the row, since a secret could
    // slip out in any of them.
    EXPECT_EQ(Listing(report).find(secret), std::string::npos) << secret << "\n" << Listing(report);
  }
}

// One hash shared by the rows that need it: the configuration and the secret cut from it must come
// from the same string. substr(7) drops the start, where a crypt hash names its method, because
// the report may name that but not the rest.
const std::string kGoodHash = Hash("secret99");

INSTANTIATE_TEST_SUITE_P(
    Items, ConfigItems,
    testing::Values(
        ItemCase{"OneLine", "1234,secret99,20\r\n", 0, Severity::kOk, "flagged level 20",
                 {"secret99", "1234"}},
        ItemCase{"ThreeLines", "1234\r\nsecret99\r\n20\r\n", 0, Severity::kOk,
                 "flagged level 20", {"secret99"}},
        ItemCase{"QuotedWithBlanksAndAComma", "\"12 34\",\"pass, word\",20\n", 0, Severity::kOk,
                 "password (item 2): 10 characters", {"pass, word"}},
        ItemCase{"AClearPasswordIsAWarning", "1234,secret99,20\r\n", 0, Severity::kWarning,
                 "kept in the clear", {"secret99"}},
        // Blank lines between the items: the password reads empty and the
        // level as the text of the password.
        ItemCase{"BlankLineLayout", "1234\r\n\r\nsecret99\r\n\r\n20\r\n", 1, Severity::kError,
                 "item 2 (the password) is empty", {"secret99"}},
        ItemCase{"BlankLineLayoutLevel", "1234\r\n\r\nsecret99\r\n\r\n20\r\n", 1,
                 Severity::kError, "item 3 (the flagged level) is not a number: the gate reads it"
                 " as level 0", {"secret99"}},
        ItemCase{"BlankLineLayoutNamed", "1234\r\n\r\nsecret99\r\n\r\n20\r\n", 1, Severity::kNote,
                 "blank line among its items", {"secret99"}},
        // A password that begins with digits must not show them as a level.
        ItemCase{"PasswordInTheLevelItem", "1234\r\n\r\n2024summer\r\n", 1, Severity::kError,
                 "the gate reads only the digits it begins with", {"2024"}},
        ItemCase{"EmptyLevel", "1234,secret99,\r\n", 1, Severity::kError,
                 "item 3 (the flagged level) is empty", {}},
        ItemCase{"HexadecimalLevel", "1234,secret99,&H14\r\n", 1, Severity::kError,
                 "is not a number: the gate reads it as level 0", {}},
        ItemCase{"FractionalLevel", "1234,secret99,20.4\r\n", 0, Severity::kWarning,
                 "not a plain decimal number; the gate reads it as level 20", {}},
        ItemCase{"LevelOutOfRange", "1234,secret99,40000\r\n", 1, Severity::kError,
                 "the gate would end quietly: SECURE.DAT: item 3 is outside -32768..32767", {}},
        ItemCase{"TwoItems", "1234,secret99\r\n", 1, Severity::kError,
                 "SECURE.DAT: item 3 is missing", {"secret99"}},
        ItemCase{"ShortAccount", "123,secret99,20\r\n", 1, Severity::kError,
                 "item 1 (the account number) has 3 characters; a caller types 4 to 15", {"123,"}},
        ItemCase{"LongAccount", "1234567890123456,secret99,20\r\n", 1, Severity::kError,
                 "has 16 characters", {"1234567890123456"}},
        ItemCase{"ShortPassword", "1234,secret9,20\r\n", 1, Severity::kError,
                 "item 2 (the password) has 7 characters; a caller types 8 to 30", {"secret9"}},
        ItemCase{"LongPassword", "1234," + std::string(31, 'p') + ",20\r\n", 1, Severity::kError,
                 "has 31 characters", {"ppppppppp"}},
        ItemCase{"UntypeableTilde", "1234,secret~99,20\r\n", 1, Severity::kError,
                 "item 2 (the password): character 7 cannot be typed", {"secret~99"}},
        ItemCase{"UntypeableGraveInTheAccount", "12`4,secret99,20\r\n", 1, Severity::kError,
                 "item 1 (the account number): character 3 cannot be typed", {"12`4"}},
        // "$money$99" is no hash to libcrypt: a clear password a caller types.
        ItemCase{"DollarPasswordIsClear", "1234,$money$99,20\r\n", 0, Severity::kNote,
                 "begins with \"$\" but libcrypt takes it for no hash", {"money"}},
        ItemCase{"Hash", "1234,\"" + kGoodHash + "\",20\r\n", 0, Severity::kOk,
                 "password (item 2): a yescrypt hash; this system's libcrypt checks it",
                 {kGoodHash.substr(7)}},
        ItemCase{"OldHash", "1234,\"" + std::string(crypt("secret99", "$1$abcdefgh")) + "\",20\r\n",
                 0, Severity::kWarning, "an old method (MD5)", {"abcdefgh"}},
        ItemCase{"DamagedHash", "1234,\"" + kGoodHash.substr(0, kGoodHash.size() - 2) + "\",20\r\n",
                 1, Severity::kError, "a yescrypt hash that this system's libcrypt cannot check",
                 {kGoodHash.substr(7, 20)}},
        ItemCase{"MoreAfterTheItems", "1234,secret99,20,extra\r\n", 0, Severity::kNote,
                 "goes on after item 3", {"extra"}},
        // Items no caller can end with Enter: a field that did not end with
        // Enter is never compared, so every flagged caller is rejected.
        ItemCase{"EmptyPasswordItem", "1234,,20\r\n", 1, Severity::kError,
                 "item 2 (the password) is empty; a caller types 8 to 30 characters, so no caller"
                 " can type it to the end and every flagged caller is rejected", {}},
        ItemCase{"EmptyQuotedItems", "\"\",\"\",20\r\n", 1, Severity::kError,
                 "item 1 (the account number) is empty; a caller types 4 to 15 characters, so no"
                 " caller can type it to the end and every flagged caller is rejected", {}},
        ItemCase{"ShortAccountNoPassword", "12,,20\r\n", 1, Severity::kError,
                 "item 1 (the account number) has 2 characters; a caller types 4 to 15, so no"
                 " caller can type it to the end and every flagged caller is rejected", {"12,"}},
        ItemCase{"SevenCharacterPassword", "1234,secret9,20\r\n", 1, Severity::kError,
                 "has 7 characters; a caller types 8 to 30, so no caller can type it to the end"
                 " and every flagged caller is rejected", {"secret9"}},
        // The example node's items are printed in its README: a node that
        // keeps them, or only its password (also as a hash), lets anyone in.
        ItemCase{"TheExampleNodesItems", "\"1234\",\"secret-pass\",20\r\n", 1, Severity::kError,
                 "SECURE.DAT: the account number and the password are those of the example node,"
                 " printed in its README for everyone to read; choose items of your own: gate"
                 " --init --force", {"secret-pass"}},
        ItemCase{"TheExampleNodesPasswordWithAnotherAccount", "9876,secret-pass,20\r\n", 1,
                 Severity::kError, "SECURE.DAT: the password is that of the example node",
                 {"secret-pass", "9876"}},
        ItemCase{"TheExampleNodesPasswordAsAHash",
                 "1234,\"" + Hash("secret-pass") + "\",20\r\n", 1, Severity::kError,
                 "the account number and the password are those of the example node",
                 {"secret-pass"}},
        ItemCase{"TheExampleNodesAccountAloneIsNoError", "1234,secret-passes,20\r\n", 0,
                 Severity::kOk, "password (item 2): 13 characters", {"secret-passes"}}),
    [](const testing::TestParamInfo<ItemCase>& info) { return info.param.name; });

// The judge looks at what the reader took, so it names a blank line exactly
// when the gate reads one as an empty item: LF-only blank lines are leading
// space of the next item, and a blank line inside quotes is part of the
// password.
TEST(ConfigItems, NameABlankLineOnlyWhereTheGateReadsAnEmptyItem) {
  struct Case {
    std::string config;
    bool blank_line;
  };
  // In the first row CR LF ends "1234" and the next CR LF ends an empty item 2, so "secret99"
  // becomes item 3. A bare CR ends an item in the same way, a blank line at the start makes item 1
  // empty, and a line of two spaces also reads as empty. The last row has its blank lines after
  // item 3, where they are no longer among the items.
  const Case cases[] = {
      {"1234\r\n\r\nsecret99\r\n\r\n20\r\n", true},
      {"1234\r\rsecret99\r20\r", true},
      {"\r\n1234,secret99,20\r\n", true},
      {"1234\r\nsecret99\r\n  \r\n20\r\n", true},
      {"1234\n\nsecret99\n\n20\n", false},
      {"\n\n1234\nsecret99\n20\n", false},
      {"1234,\"pass\r\n\r\nword\",20\r\n", false},
      {"1234,secret99,20\r\n\r\n\r\n", false},
  };
  for (const Case& c : cases) {
    // A new report for each case, because CheckConfigItems adds its findings to the one it is
    // given; a note left from an earlier case would make the false rows fail.
    CheckReport report;
    gate::CheckConfigItems(c.config, report);
    // Comparing with the expected bool tests both that the note appears and that it stays away.
    // PrintToString escapes CR and LF, so a failure shows which layout it was.
    EXPECT_EQ(Says(report, Severity::kNote, "blank line among its items"), c.blank_line)
        << testing::PrintToString(c.config) << "\n" << Listing(report);
  }
  // What the gate reads of the LF-only layout is a node that is armed.
  CheckReport lf_only;
  gate::CheckConfigItems("1234\n\nsecret99\n\n20\n", lf_only);
  // The items read as 1234, secret99 and 20. The password in the clear is only a warning, which
  // leaves the status at 0.
  EXPECT_EQ(gate::CheckStatus(lf_only), 0) << Listing(lf_only);
}

// The name of this process's group, as the report names a group.
std::string OwnGroup() {
  // The effective group is the one new files normally get, so it is the group the mode findings
  // name for the files made here.
  group* entry = getgrgid(getegid());
  // A group id may have no entry in the group database, as happens in containers; the number then
  // stands in for the name. The name lives in storage that a later lookup may overwrite, so it is
  // copied into the string at once.
  return entry != nullptr ? entry->gr_name : std::to_string(getegid());
}

// A datagram socket bound in `dir`, playing the system log's.
class LogSocket {
 public:
  // Nothing reads from the socket: it is enough that one is bound at the path. bind fails if the
  // path already exists, so each Node needs a directory of its own.
  explicit LogSocket(const fs::path& path) : fd_(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The array was zeroed above and its last byte is never written, so the path stays terminated.
    // sun_path is short, so the path of the temporary directory has to fit in it.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    // An EXPECT and not an ASSERT, because ASSERT returns from the function and cannot be used in
    // a constructor.
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
  }
  // Closing the descriptor does not remove the socket's file; that stays in the directory.
  ~LogSocket() { close(fd_); }
  // A copy would close the same descriptor a second time.
  LogSocket(const LogSocket&) = delete;
  LogSocket& operator=(const LogSocket&) = delete;

 private:
  int fd_;
};

// A pseudo-terminal whose slave can be the node's line.
class PtyPair {
 public:
  // O_NOCTTY keeps the terminal from becoming the test process's controlling terminal.
  PtyPair() : master_(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    EXPECT_GE(master_, 0);
    EXPECT_EQ(grantpt(master_), 0);
    // Until this succeeds the slave cannot be opened, and the check would not find a terminal this
    // user can open.
    EXPECT_EQ(unlockpt(master_), 0);
  }
  // The slave's device goes away with the master, so a PtyPair must outlive the check that looks
  // at its line.
  ~PtyPair() { close(master_); }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;
  // ptsname answers in a static buffer, so the name is copied out before another call can replace
  // it.
  std::string SlavePath() const { return ptsname(master_); }

 private:
  int master_;
};

// A node as gate --init leaves it, unless a case spoils it.
struct Node {
  Node() {
    fs::create_directories(dir.path() / "drive_c/OT/DISPLAY");
    fs::create_directories(dir.path() / "node/dosdevices");
    // Whatever the umask of the test run, only the owner may change them.
    for (const char* folder :
         {"node", "node/dosdevices", "drive_c", "drive_c/OT", "drive_c/OT/DISPLAY"}) {
      fs::permissions(dir.path() / folder, fs::perms(0755));
    }
    fs::create_directory_symlink(dir.path() / "drive_c", Path() / "dosdevices/c:");
    Write("SECURE.DAT", "\"1234\",\"" + Hash("secret99") + "\",20\r\n");
    fs::permissions(Path() / "SECURE.DAT", fs::perms::owner_read | fs::perms::owner_write);
  }
  fs::path Path() const { return dir.path() / "node"; }
  fs::path MessageFile() const { return dir.path() / "drive_c/OT/DISPLAY/1.BBS"; }
  void Write(const fs::path& name, std::string_view bytes) const { dir.Write("node" / name, bytes); }
  CheckReport Check(std::uint64_t open_file_limit = 1024, bool root = false) const {
    gate::CheckSystem system;
    system.open_file_limit = open_file_limit;
    system.root = root;
    system.log_socket = log_socket;
    return gate::CheckNode(Path(), system);
  }
  fakes::TempDir dir;
  fs::path log_socket = dir.path() / "log";
  LogSocket log{log_socket};
};

TEST(CheckNode, AWellMadeNodeIsArmed) {
  Node node;
  // A remote call at level 20 meets the flagged level 20 of SECURE.DAT, so the report must say
  // this caller would be challenged.
  node.Write("OTDOORS.DAT", test_support::DoorInfoFile("2400", "20"));
  node.Write("BOARD.DAT", "The Eel Pit\r\n");
  // Declared in the test's own scope so that the master is still open when Check looks at the
  // slave.
  PtyPair line;
  fs::create_symlink(line.SlavePath(), node.Path() / "dosdevices/com2");
  CheckReport report = node.Check();
  EXPECT_EQ(gate::CheckStatus(report), 0) << Listing(report);
  // Needed beside the status, which would be 0 even with warnings.
  EXPECT_TRUE(Of(report, Severity::kWarning).empty()) << Listing(report);
  EXPECT_TRUE(Says(report, Severity::kOk, "speed 2400, level 20: that caller would be challenged"));
  EXPECT_TRUE(Says(report, Severity::kOk,
                   "COM2: dosdevices/com2 -> " + line.SlavePath() +
                       ", a pseudo-terminal this user can open"))
      << Listing(report);
  EXPECT_TRUE(Says(report, Severity::kOk,
                   "board's name (BOARD.DAT): the completion screen returns callers to \"The Eel"
                   " Pit\""));
  EXPECT_TRUE(Says(report, Severity::kOk, "the system log takes the gate's record of each call"));
  // The link's target is reported as it was written, so the expected path is not resolved here,
  // unlike the message file's below.
  EXPECT_TRUE(Says(report, Severity::kOk, "drive C: dosdevices/c: -> " +
                                              (node.dir.path() / "drive_c").string()));
  // The temporary directory may itself be reached through a link, and the report gives the
  // resolved path. Only the directory goes through canonical, which fails on a path that does not
  // exist, and 1.BBS is not there yet.
  EXPECT_TRUE(Says(report, Severity::kOk,
                   "messages go to " + fs::canonical(node.dir.path()).string() +
                       "/drive_c/OT/DISPLAY/1.BBS (made at the first message)"));
  std::string listing = Listing(report);
  // ends_with pins the verdict as the very last line, with its newline.
  EXPECT_TRUE(listing.ends_with("Armed (0 errors, 0 warnings): a caller at level 20 is challenged"
                                " and can pass.\n"))
      << listing;
}

// Names are found in any letter case, as the gate finds them.
TEST(CheckNode, FindsNamesInAnyCase) {
  Node node;
  // Renamed and not written again, so the contents and the mode 0600 stay the same and the letter
  // case is the only difference.
  fs::rename(node.Path() / "SECURE.DAT", node.Path() / "secure.dat");
  node.Write("otdoors.dat", test_support::DoorInfoFile("0", "5"));
  CheckReport report = node.Check();
  // A waiting caller who would pass by does not change the verdict: armed is about what happens to
  // a caller at the flagged level.
  EXPECT_EQ(gate::CheckStatus(report), 0) << Listing(report);
  EXPECT_TRUE(Says(report, Severity::kOk, "speed 0 (a local call), level 5: that caller would"
                                          " pass by"));
}

// One way to spoil a node, with the verdict and the one finding it must lead to. Status 0 marks
// the cases where something is lost or worth knowing but flagged callers are still challenged.
struct SpoilCase {
  const char* name;
  // Takes the node by non-const reference because some cases change its log_socket member and not
  // its files.
  std::function<void(Node&)> spoil;
  // LowOpenFileLimit gives 7, one below the 8 the gate needs; the other rows give 1024.
  std::uint64_t open_file_limit;
  int status;
  Severity severity;
  std::string says;
};

// The caller's line leads to `device`.
auto LineTo(std::string device) {
  // `device` is captured by value because the lambda is kept in the table long after this call has
  // returned.
  return [device](Node& n) { fs::create_symlink(device, n.Path() / "dosdevices/com2"); };
}

// The node's `entry` gets mode `mode`.
auto ModeOfEntry(std::string entry, unsigned mode) {
  // An empty `entry` means the node directory itself. The mode replaces all bits, the sticky bit
  // included: 01757 is reported as mode 1757, and still as an error.
  return [entry, mode](Node& n) { fs::permissions(n.Path() / entry, fs::perms(mode)); };
}

// SECURE.DAT moved beside the node and linked back, as run-gate --secure
// links one file that several nodes share, in a folder of mode `mode`.
auto SharedConfigIn(unsigned mode) {
  // The node directory keeps its mode 0755, so an error about writing can only come from the
  // folder the link leads to.
  return [mode](Node& n) {
    fs::rename(n.Path() / "SECURE.DAT", n.dir.path() / "SECURE.DAT");
    // The name must be free before the link is made, hence the rename first. A relative target is
    // resolved from the folder of the link, so "../SECURE.DAT" in node/ leads to the file just
    // moved.
    fs::create_symlink("../SECURE.DAT", n.Path() / "SECURE.DAT");
    fs::permissions(n.dir.path(), fs::perms(mode));
  };
}

// The folder `relative` below the node's temporary folder gets mode `mode`
// ("" is that folder itself, the one above the node).
auto ModeOfFolder(std::string relative, unsigned mode) {
  return [relative, mode](Node& n) { fs::permissions(n.dir.path() / relative, fs::perms(mode)); };
}

// SECURE.DAT moved to etc/gate beside the node and linked back, with etc of
// mode `mode`.
auto SharedConfigBelowAFolderOfMode(unsigned mode) {
  return [mode](Node& n) {
    fs::path shared = n.dir.path() / "etc/gate";
    fs::create_directories(shared);
    fs::permissions(shared, fs::perms(0755));
    fs::rename(n.Path() / "SECURE.DAT", shared / "SECURE.DAT");
    fs::create_symlink("../etc/gate/SECURE.DAT", n.Path() / "SECURE.DAT");
    fs::permissions(n.dir.path() / "etc", fs::perms(mode));
  };
}

const SpoilCase kSpoils[] = {
        SpoilCase{"NoConfiguration", [](Node& n) { fs::remove(n.Path() / "SECURE.DAT"); }, 1024,
                  1, Severity::kError, "the gate would end quietly: cannot open "},
        SpoilCase{"SharedConfiguration",
                  [](Node& n) {
                    fs::rename(n.Path() / "SECURE.DAT", n.dir.path() / "SECURE.DAT");
                    fs::create_symlink("../SECURE.DAT", n.Path() / "SECURE.DAT");
                  },
                  1024, 0, Severity::kNote,
                  "SECURE.DAT is a link to ../SECURE.DAT, which other nodes may share: gate"
                  " --init --force on this node puts a file of its own in the link's place"},
        SpoilCase{"ReadableByOthers",
                  [](Node& n) { fs::permissions(n.Path() / "SECURE.DAT", fs::perms::others_read,
                                                fs::perm_options::add); },
                  1024, 0, Severity::kWarning,
                  "SECURE.DAT can be read by others than its owner (mode 0604)"},
        SpoilCase{"LowOpenFileLimit", [](Node&) {}, 7, 1, Severity::kError,
                  "the open-file limit is 7 and the gate needs 8 descriptors"},
        SpoilCase{"BrokenDoorFile",
                  [](Node& n) {
                    n.Write("OTDOORS.DAT", test_support::DoorInfoFile("2400", "99999"));
                  },
                  1024, 1, Severity::kError,
                  "the gate would end quietly on this door file: OTDOORS.DAT: line 11"},
        SpoilCase{"LineIsAFile",
                  [](Node& n) {
                    n.Write("line", "");
                    fs::create_symlink(n.Path() / "line", n.Path() / "dosdevices/com2");
                  },
                  1024, 1, Severity::kError, "is not a terminal device"},
        SpoilCase{"LineNotThereYet",
                  [](Node& n) {
                    fs::create_symlink("/dev/pts/98765", n.Path() / "dosdevices/com2");
                  },
                  1024, 0, Severity::kWarning,
                  "COM2: dosdevices/com2 -> /dev/pts/98765: No such file or directory now"},
        SpoilCase{"LineHandedOver",
                  [](Node& n) {
                    fs::create_symlink("/proc/self/fd/5", n.Path() / "dosdevices/com2");
                  },
                  1024, 0, Severity::kNote, "descriptor 5 that the host hands over"},
        SpoilCase{"NoDrive", [](Node& n) { fs::remove(n.Path() / "dosdevices/c:"); }, 1024, 0,
                  Severity::kWarning, "no dosdevices/c:, so drive C is /"},
        SpoilCase{"NoDisplayFolder",
                  [](Node& n) { fs::remove_all(n.dir.path() / "drive_c/OT"); }, 1024, 0,
                  Severity::kWarning, "a rejected caller's message would be lost"},
        SpoilCase{"NoNodeDirectory", [](Node& n) { fs::remove_all(n.Path()); }, 1024, 1,
                  Severity::kError, "does not exist"},
        // Character devices that are no terminal: the door needs one there
        // and would end quietly, unchallenged.
        SpoilCase{"LineIsDevNull", LineTo("/dev/null"), 1024, 1, Severity::kError,
                  "COM2: dosdevices/com2 -> /dev/null is not a terminal device: a remote call"
                  " would end quietly"},
        SpoilCase{"LineIsDevZero", LineTo("/dev/zero"), 1024, 1, Severity::kError,
                  "/dev/zero is not a terminal device"},
        SpoilCase{"LineIsDevFull", LineTo("/dev/full"), 1024, 1, Severity::kError,
                  "/dev/full is not a terminal device"},
        SpoilCase{"LineIsDevUrandom", LineTo("/dev/urandom"), 1024, 1, Severity::kError,
                  "/dev/urandom is not a terminal device"},
        // The gate appends to a regular 1.BBS only, never through a link.
        SpoilCase{"MessageFileIsALink",
                  [](Node& n) {
                    n.dir.Write("profile", "PATH=/usr/bin\n");
                    fs::create_symlink(n.dir.path() / "profile", n.MessageFile());
                  },
                  1024, 1, Severity::kError,
                  "1.BBS is a symbolic link, which the gate does not append through: a rejected"
                  " caller's message would be lost (the caller is still hung up)"},
        SpoilCase{"MessageFileLinksToADevice",
                  [](Node& n) { fs::create_symlink("/dev/null", n.MessageFile()); }, 1024, 1,
                  Severity::kError, "1.BBS is a symbolic link"},
        SpoilCase{"MessageFileIsAFifo",
                  [](Node& n) { ASSERT_EQ(mkfifo(n.MessageFile().c_str(), 0644), 0); }, 1024, 1,
                  Severity::kError, "1.BBS is not a regular file: a rejected caller's message"},
        SpoilCase{"MessageFileIsAFolder",
                  [](Node& n) { fs::create_directory(n.MessageFile()); }, 1024, 1,
                  Severity::kError, "1.BBS is not a regular file"},
        // Who else can change the node: anyone who can rename SECURE.DAT
        // away can put in a password of their own.
        SpoilCase{"NodeDirectoryWritableByAll", ModeOfEntry("", 0777), 1024, 1,
                  Severity::kError,
                  "the node directory can be written by everyone (mode 0777): they can rename"
                  " SECURE.DAT away"},
        SpoilCase{"NodeDirectoryWritableByTheGroup", ModeOfEntry("", 0775), 1024, 1,
                  Severity::kError,
                  "the node directory can be written by the group " + OwnGroup() + " (mode 0775)"},
        SpoilCase{"DosdevicesWritableByTheGroup", ModeOfEntry("dosdevices", 0770), 1024, 1,
                  Severity::kError,
                  "dosdevices can be written by the group " + OwnGroup() +
                      " (mode 0770): they can point the caller's line or drive C elsewhere"},
        SpoilCase{"DosdevicesWritableByOthers", ModeOfEntry("dosdevices", 01757), 1024, 1,
                  Severity::kError, "dosdevices can be written by everyone (mode 1757)"},
        // A shared SECURE.DAT is only as safe as the folder it is in.
        SpoilCase{"SharedConfigurationInAFolderWritableByAll", SharedConfigIn(0777), 1024, 1,
                  Severity::kError,
                  " of the shared SECURE.DAT can be written by everyone (mode 0777): they can"
                  " rename it away and put one with their own password in its place"},
        SpoilCase{"SharedConfigurationInAFolderWritableByTheGroup", SharedConfigIn(0775), 1024,
                  1, Severity::kError,
                  " of the shared SECURE.DAT can be written by the group " + OwnGroup()},
        SpoilCase{"ConfigWritableByTheGroup", ModeOfEntry("SECURE.DAT", 0620), 1024, 1,
                  Severity::kError,
                  "SECURE.DAT can be changed by the group " + OwnGroup() +
                      ", not only by its owner (mode 0620): they can put in a password of their"
                      " own"},
        // Without a log socket syslog(3) drops the record of every call.
        SpoilCase{"NoLogSocket", [](Node& n) { n.log_socket = n.dir.path() / "no-log"; }, 1024, 0,
                  Severity::kWarning,
                  "/no-log: No such file or directory): the gate's record of each call goes"
                  " nowhere (journald or rsyslog provides the socket)"},
        SpoilCase{"LogIsNoSocket",
                  [](Node& n) {
                    n.dir.Write("log-file", "");
                    n.log_socket = n.dir.path() / "log-file";
                  },
                  1024, 0, Severity::kWarning, "/log-file is not a socket: the gate's record"},
        // The board's name: the setting as the screen shows it, or the
        // fallbacks without one.
        SpoilCase{"NoBoardsName", [](Node&) {}, 1024, 0, Severity::kWarning,
                  "no board's name set: the completion screen shows the board's name the call's"
                  " drop file gives (OTBOARD.DAT, written by the adapter), else \"Tamberlyn BBS\":"
                  " put \"board = Your Board's Name\" in GATE.INI"},
        SpoilCase{"BoardsNameInTheSettings",
                  [](Node& n) { n.Write("gate.ini", "board = The Eel Pit\n"); }, 1024, 0,
                  Severity::kOk,
                  "board's name (GATE.INI board): the completion screen returns callers to"
                  " \"The Eel Pit\""},
        SpoilCase{"SettingsThatDoNotRead",
                  [](Node& n) { n.Write("GATE.INI", "board The Eel Pit\npause = later\n"); },
                  1024, 0, Severity::kWarning, "GATE.INI line 1 is not key = value; it is passed over"},
        SpoilCase{"APauseThatDoesNotRead", [](Node& n) { n.Write("GATE.INI", "pause = later\n"); },
                  1024, 0, Severity::kWarning,
                  "GATE.INI line 1: pause = later is not off, key or 1 to 60 seconds; no pause is made"},
        SpoilCase{"BoardNameWithColourCodes",
                  [](Node& n) { n.Write("board.dat", "The ~4Red~7 Board\r\n"); }, 1024, 0,
                  Severity::kWarning,
                  "BOARD.DAT: the board's name holds a tilde or a grave accent, which start colour"
                  " codes; the completion screen shows \"The 4Red7 Board\" instead"},
        SpoilCase{"EmptyBoardFile", [](Node& n) { n.Write("BOARD.DAT", "\r\n"); }, 1024, 0,
                  Severity::kWarning,
                  "BOARD.DAT: the board's name is empty; the completion screen shows the board's"
                  " name the call's drop file gives (OTBOARD.DAT, written by the adapter), else"
                  " \"Tamberlyn BBS\" instead"},
        SpoilCase{"BoardFileIsAFifo",
                  [](Node& n) { ASSERT_EQ(mkfifo((n.Path() / "BOARD.DAT").c_str(), 0644), 0); },
                  1024, 0, Severity::kWarning, "BOARD.DAT is not a regular file"},
        // A hard link in 1.BBS's place is refused like a symbolic link.
        SpoilCase{"MessageFileIsAHardLink",
                  [](Node& n) {
                    n.dir.Write("profile", "PATH=/usr/bin\n");
                    fs::create_hard_link(n.dir.path() / "profile", n.MessageFile());
                  },
                  1024, 1, Severity::kError,
                  "1.BBS is one of 2 names of one file (a hard link, which could be any file of"
                  " this user's), which the gate does not append to: a rejected caller's message"
                  " would be lost (the caller is still hung up); remove it (rm "},
        // Every folder above the node: whoever can write one can rename
        // what lies below it away and put a node of their own in its place.
        SpoilCase{"FolderAboveTheNodeWritableByAll", ModeOfFolder("", 0777), 1024, 1,
                  Severity::kError,
                  " above the node directory can be written by everyone (mode 0777): they can"
                  " rename what lies below it away and put a node directory with a SECURE.DAT of"
                  " their own in its place; chmod go-w /"},
        SpoilCase{"FolderAboveTheNodeWritableByTheGroup", ModeOfFolder("", 0775), 1024, 1,
                  Severity::kError,
                  " above the node directory can be written by the group " + OwnGroup() +
                      " (mode 0775)"},
        // Others can add names in a sticky folder, but not take away the
        // node's owner's, as in /tmp.
        SpoilCase{"StickyFolderAboveTheNode", ModeOfFolder("", 01777), 1024, 0, Severity::kOk,
                  "SECURE.DAT is "},
        SpoilCase{"SharedConfigurationBelowAFolderWritableByAll",
                  SharedConfigBelowAFolderOfMode(0777), 1024, 1, Severity::kError,
                  "/etc above the shared SECURE.DAT can be written by everyone (mode 0777): they"
                  " can rename what lies below it away and put a SECURE.DAT of their own in its"
                  " place"},
        SpoilCase{"SharedConfigurationBelowASafeFolder", SharedConfigBelowAFolderOfMode(0755),
                  1024, 0, Severity::kOk, "SECURE.DAT is "},
        // What stands in the place of the tally's lock or of its new text
        // makes every write of the tally fail.
        SpoilCase{"TallyLockIsAFolder",
                  [](Node& n) { fs::create_directories(n.dir.path() / "drive_c/OT/GATE/TALLY.LCK"); },
                  1024, 0, Severity::kWarning,
                  "/OT/GATE/TALLY.LCK is not a regular file: failed challenges go unrecorded"},
        SpoilCase{"TallyNewTextIsAFolder",
                  [](Node& n) { n.dir.Write("drive_c/OT/GATE/TALLY.NEW/x", ""); }, 1024, 0,
                  Severity::kWarning,
                  "/OT/GATE/TALLY.NEW is a folder, which the gate cannot remove to write the"
                  " tally: failed challenges go unrecorded and no caller is locked out (each call"
                  " still challenges); rm -r "},
        // The display folder and the folders on the way to it.
        SpoilCase{"DisplayFolderWritableByAll", ModeOfFolder("drive_c/OT/DISPLAY", 0777), 1024, 1,
                  Severity::kError,
                  "/drive_c/OT/DISPLAY can be written by everyone (mode 0777): they can take"
                  " 1.BBS away, read it, or put a file of their own in its place; chmod go-w"},
        SpoilCase{"DriveWritableByTheGroup", ModeOfFolder("drive_c", 0775), 1024, 1,
                  Severity::kError,
                  "/drive_c on the way to the display folder can be written by the group " +
                      OwnGroup() +
                      " (mode 0775): they can rename what lies below it away and put a display"
                      " folder of their own in its place"},
};

void PrintTo(const SpoilCase& c, std::ostream* out) { *out << c.name; }

class SpoiltNodes : public testing::TestWithParam<SpoilCase> {};

// Each case gets a new Node, spoils it and then checks it, so no damage carries over from one case
// to the next.
TEST_P(SpoiltNodes, AreReportedPlainly) {
  const SpoilCase& c = GetParam();
  Node node;
  // An ASSERT inside a spoil function leaves only that function. The test goes on to the check and
  // reports its own failures as well.
  c.spoil(node);
  CheckReport report = node.Check(c.open_file_limit);
  EXPECT_EQ(gate::CheckStatus(report), c.status) << Listing(report);
  EXPECT_TRUE(Says(report, c.severity, c.says)) << Listing(report);
}

INSTANTIATE_TEST_SUITE_P(Spoils, SpoiltNodes, testing::ValuesIn(kSpoils),
                         [](const testing::TestParamInfo<SpoilCase>& info) {
                           return info.param.name;
                         });

// Every error says what to do about it, as a command the sysop can run.
TEST(CheckNode, EveryErrorSaysWhatToDo) {
  const std::string_view remedies[] = {"gate --init", "chmod ", "chown ", "rm ",
                                       "mv ",          "ulimit", "mkdir ", "ln -s"};
  for (const SpoilCase& c : kSpoils) {
    SCOPED_TRACE(c.name);
    Node node;
    c.spoil(node);
    CheckReport report = node.Check(c.open_file_limit);
    for (const std::string& error : Of(report, Severity::kError)) {
      EXPECT_TRUE(std::any_of(std::begin(remedies), std::end(remedies),
                              [&](std::string_view remedy) {
                                return error.find(remedy) != std::string::npos;
                              }))
          << error;
    }
  }
}

// The verdict of a node that is not armed says what its errors let happen,
// each kind once.
TEST(CheckNode, TheVerdictSaysWhatTheErrorsLetHappen) {
  struct Case {
    const char* what;
    std::function<void(Node&)> spoil;
    std::string verdict;
  };
  const Case cases[] = {
      {"a folder above the node others can write", ModeOfFolder("", 0777),
       "NOT ARMED (1 error, 2 warnings): others can put in a SECURE.DAT or a password of their own"
       " and pass the gate with it.\n"},
      {"the example node's items",
       [](Node& n) { n.Write("SECURE.DAT", "\"1234\",\"secret-pass\",20\r\n"); },
       "NOT ARMED (1 error, 3 warnings): anyone who read the example node's published items"
       " passes the gate.\n"},
      {"no SECURE.DAT", [](Node& n) { fs::remove(n.Path() / "SECURE.DAT"); },
       "NOT ARMED (1 error, 2 warnings): a flagged caller would not be challenged.\n"},
      {"an account no caller can type and a line that is no terminal",
       [](Node& n) {
         n.Write("SECURE.DAT", "123,secret99,20\r\n");
         fs::create_symlink("/dev/null", n.Path() / "dosdevices/com2");
       },
       "NOT ARMED (2 errors, 2 warnings): no flagged caller could pass; a flagged caller would not"
       " be challenged.\n"},
      {"a message file that is a link",
       [](Node& n) { fs::create_symlink("/dev/null", n.MessageFile()); },
       "NOT ARMED (1 error, 2 warnings): a rejected caller's message would be lost.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Node node;
    c.spoil(node);
    std::string listing = Listing(node.Check());
    EXPECT_TRUE(listing.ends_with(c.verdict)) << listing;
  }
}

// The login name of `uid`, as the report names a user.
std::string UserName(uid_t uid) {
  passwd* entry = getpwuid(uid);
  return entry != nullptr ? entry->pw_name : std::to_string(uid);
}

// The name of group `gid`, as the report names a group.
std::string GroupName(gid_t gid) {
  group* entry = getgrgid(gid);
  return entry != nullptr ? entry->gr_name : std::to_string(gid);
}

// Another user than the one running the tests, to own a folder or to run
// the check as.
constexpr uid_t kOtherUser = 65534;
constexpr gid_t kOtherGroup = 65534;

// What a check run as another user gave: its exit status and the report.
struct OtherUsersCheck {
  int status = -1;
  std::string listing;
};

// Runs the check of `node` in a child process that has given up root for
// `kOtherUser`, so that the system itself says what that user may do.
OtherUsersCheck CheckAsTheOtherUser(const Node& node) {
  int fds[2];
  EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    if (setgroups(0, nullptr) != 0 || setresgid(kOtherGroup, kOtherGroup, kOtherGroup) != 0 ||
        setresuid(kOtherUser, kOtherUser, kOtherUser) != 0) {
      _exit(99);
    }
    CheckReport report = node.Check();
    std::string listing = Listing(report);
    for (std::size_t at = 0; at < listing.size();) {
      ssize_t wrote = write(fds[1], listing.data() + at, listing.size() - at);
      if (wrote <= 0) _exit(98);
      at += static_cast<std::size_t>(wrote);
    }
    _exit(gate::CheckStatus(report));
  }
  close(fds[1]);
  OtherUsersCheck result;
  char buffer[4096];
  for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;) {
    result.listing.append(buffer, static_cast<std::size_t>(got));
  }
  close(fds[0]);
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

// gate-adapter replaces OTDOORS.DAT and the line link in the node directory
// and dosdevices for every call: a node the doors' user cannot write there
// ends every call unchallenged. Run as root, the node is root's and the
// check runs as another user who owns SECURE.DAT; run as that user, the
// folder is made read-only.
TEST(CheckNode, ADoorsUserWhoCannotWriteTheNodeOrDosdevicesIsAnError) {
  bool root = geteuid() == 0;
  for (std::string folder : {"", "dosdevices"}) {
    SCOPED_TRACE("the folder " + (folder.empty() ? std::string("of the node") : folder));
    Node node;
    fs::path path = folder.empty() ? node.Path() : node.Path() / folder;
    OtherUsersCheck check;
    std::string user;
    if (root) {
      ASSERT_EQ(chown((node.Path() / "SECURE.DAT").c_str(), kOtherUser, kOtherGroup), 0);
      if (!folder.empty()) {
        ASSERT_EQ(chown(node.Path().c_str(), kOtherUser, kOtherGroup), 0);
      }
      check = CheckAsTheOtherUser(node);
      user = UserName(kOtherUser);
    } else {
      fs::permissions(path, fs::perms(0555));
      CheckReport report = node.Check();
      check = {gate::CheckStatus(report), Listing(report)};
      user = UserName(geteuid());
    }
    std::string name = folder.empty() ? "the node directory" : folder;
    EXPECT_EQ(check.status, 1) << check.listing;
    EXPECT_TRUE(Has(check.listing, "ERROR    this user (" + user + ") cannot make files in " +
                                       name + " (Permission denied): gate-adapter cannot "))
        << check.listing;
    EXPECT_TRUE(Has(check.listing, "; chown " + user + " " + path.string() +
                                       " (the user the doors run as)\n"))
        << check.listing;
    EXPECT_TRUE(Has(check.listing, "): a flagged caller would not be challenged.\n"))
        << check.listing;
  }
}

// What /bin/sh hands a program named gate when it runs `command`: the
// number of words after the name, then each word in brackets.
std::string WordsTheShellPasses(const std::string& command) {
  std::string script =
      "gate() { printf '%s' \"$#\"; for word in \"$@\"; do printf '[%s]' \"$word\"; done; }; ";
  script += command;
  std::string words;
  FILE* shell = popen(script.c_str(), "r");
  if (shell == nullptr) return "(no shell)";
  char buffer[256];
  for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, shell)) > 0;) {
    words.append(buffer, got);
  }
  pclose(shell);
  return words;
}

// The command the check prints to clear each caller locked out, run by the
// shell, hands the gate that caller whole as one word, whatever the name
// holds (a name is cleaned of control bytes, tildes and grave accents, and
// nothing else).
TEST(CheckNode, TheResetCommandHandsTheShellTheCallerAsOneWord) {
  struct Case {
    node::CallerIdentity caller;
    std::string word;  // what the gate is to get after --reset-tries
  };
  const Case cases[] = {
      {{"", "O'Brien"}, "O'Brien"},
      {{"", "x'; echo injected; '"}, "x'; echo injected; '"},
      {{"", "$(echo injected) $HOME"}, "$(echo injected) $HOME"},
      {{"", "a \"b\" \\c & d | e > f"}, "a \"b\" \\c & d | e > f"},
      {{"", "''"}, "''"},
      {{"", "*"}, "*"},
      {{"4711", "Eve'; echo injected"}, "#4711"},
  };
  const std::int64_t until = static_cast<std::int64_t>(time(nullptr)) + 600;
  gate::Tally tally;
  for (const Case& c : cases) {
    ASSERT_EQ(node::CleanCallerName(c.caller.name), c.caller.name) << "a name a call can bring";
    tally.entries.push_back({until, gate::TallyKind::kLock, "", 1, 3, c.caller});
  }
  Node node;
  node.dir.Write("drive_c/OT/GATE/TALLY.DAT", gate::TallyText(tally));
  CheckReport report = node.Check();
  const std::string command_begins = "gate --reset-tries ";
  const std::string command_ends = " clears it";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caller.name);
    std::string note;
    for (const std::string& text : Of(report, Severity::kNote)) {
      if (text.starts_with(node::CallerWords(c.caller) + " locked out")) note = text;
    }
    ASSERT_TRUE(note.ends_with(command_ends)) << Listing(report);
    std::size_t begins = note.rfind(command_begins);
    ASSERT_NE(begins, std::string::npos) << note;
    std::string command = note.substr(begins, note.size() - command_ends.size() - begins);
    EXPECT_EQ(WordsTheShellPasses(command), "2[--reset-tries][" + c.word + "]") << command;
  }
}

// The tally's files as the doors' user finds them: each write takes the
// lock on TALLY.LCK read-write, reads TALLY.DAT, removes a TALLY.NEW left
// behind and renames the new one over TALLY.DAT. Run as root, an entry is
// root's and the check runs as another user who owns the tally's folder
// (or, for a folder with the sticky bit, may write in it); run as that
// user, an entry is its own with a mode that bars it, and an entry of
// another owner cannot be made.
TEST(CheckNode, SaysWhenTheDoorsUserCannotKeepTheTally) {
  struct Case {
    const char* what;
    std::string entry;  // in the tally's folder
    unsigned mode;
    bool sticky;        // the folder is root's, mode 1777, and so the entry
    std::string says;   // "": no warning names the tally's folder
  };
  const Case cases[] = {
      {"a lock that cannot be opened read-write", "TALLY.LCK", 0400, false,
       "/OT/GATE/TALLY.LCK to take the tally's lock (Permission denied): failed challenges go"
       " unrecorded"},
      {"a tally that cannot be read", "TALLY.DAT", 0200, false,
       "/OT/GATE/TALLY.DAT: Permission denied: failed challenges go unrecorded"},
      {"a new text left behind", "TALLY.NEW", 0600, false, ""},
      {"a new text of another user's in a sticky folder", "TALLY.NEW", 0600, true,
       "/OT/GATE/TALLY.NEW (the user root's, in a folder with the sticky bit), as each write of"
       " the tally must: failed challenges go unrecorded"},
      {"a tally of another user's in a sticky folder", "TALLY.DAT", 0644, true,
       "/OT/GATE/TALLY.DAT (the user root's, in a folder with the sticky bit), as each write of"
       " the tally must: failed challenges go unrecorded"},
  };
  bool root = geteuid() == 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.sticky && !root) continue;
    Node node;
    fs::path folder = node.dir.path() / "drive_c/OT/GATE";
    fs::create_directories(folder);
    fs::path entry = folder / c.entry;
    node.dir.Write(entry.lexically_relative(node.dir.path()),
                   c.entry == "TALLY.DAT" ? "# Failed challenges\n" : "");
    fs::permissions(entry, fs::perms(c.mode));
    OtherUsersCheck check;
    if (root) {
      ASSERT_EQ(chown((node.Path() / "SECURE.DAT").c_str(), kOtherUser, kOtherGroup), 0);
      if (c.sticky) {
        fs::permissions(folder, fs::perms(01777));
      } else {
        ASSERT_EQ(chown(folder.c_str(), kOtherUser, kOtherGroup), 0);
      }
      check = CheckAsTheOtherUser(node);
    } else {
      CheckReport report = node.Check();
      check = {gate::CheckStatus(report), Listing(report)};
    }
    if (c.says.empty()) {
      std::istringstream lines(check.listing);
      for (std::string line; std::getline(lines, line);) {
        EXPECT_FALSE(line.starts_with("warning") && Has(line, "/OT/GATE")) << line;
      }
      EXPECT_TRUE(Has(check.listing, "ok       no failed challenges recorded")) << check.listing;
    } else {
      EXPECT_TRUE(Has(check.listing, "warning  ")) << check.listing;
      EXPECT_TRUE(Has(check.listing, c.says)) << check.listing;
    }
  }
}

// Run as root the check cannot tell what the doors' user may do, and says so.
TEST(CheckNode, AsRootSaysWhatItCannotJudge) {
  Node node;
  fs::permissions(node.Path(), fs::perms(0555));
  CheckReport report = node.Check(1024, true);
  EXPECT_TRUE(Says(report, Severity::kWarning,
                   "checked as root, who may do anything: whether the user the doors run as can"
                   " make files in the node directory and dosdevices"))
      << Listing(report);
  EXPECT_TRUE(Says(report, Severity::kWarning,
                   " and keep the tally of failed challenges (open TALLY.LCK read-write, read"
                   " TALLY.DAT and replace it by TALLY.NEW) is not judged"))
      << Listing(report);
  EXPECT_FALSE(Says(report, Severity::kError, "cannot make files")) << Listing(report);
}

// A folder owned by another user than root and the node's owner is theirs
// to change, whatever its mode.
TEST(CheckNode, AFolderOfAnotherOwnerIsAnError) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
  struct Case {
    const char* what;
    std::string folder;
    std::string says;
  };
  const Case cases[] = {
      {"the folder above the node", "", " above the node directory can be written by its owner, "},
      {"the display folder", "drive_c/OT/DISPLAY", "/drive_c/OT/DISPLAY can be written by its owner, "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Node node;
    fs::path folder = node.dir.path() / c.folder;
    ASSERT_EQ(chown(folder.c_str(), kOtherUser, kOtherGroup), 0);
    CheckReport report = node.Check();
    EXPECT_EQ(gate::CheckStatus(report), 1) << Listing(report);
    EXPECT_TRUE(Says(report, Severity::kError,
                     c.says + "the user " + UserName(kOtherUser) + " (mode 0755)"))
        << Listing(report);
    EXPECT_TRUE(Says(report, Severity::kError,
                     "; chown root " + fs::weakly_canonical(folder).string()))
        << Listing(report);
  }
}

// An ACL entry as the kernel keeps it.
struct AclEntry {
  unsigned tag;
  unsigned perm;
  std::uint32_t id;
};

// Gives `path` the access ACL `entries` (in the kernel's order: owner,
// users, owning group, groups, mask, others), as setfacl does; false where
// its file system keeps no ACLs.
bool SetAcl(const fs::path& path, const std::vector<AclEntry>& entries) {
  std::string bytes(sizeof(posix_acl_xattr_header), '\0');
  posix_acl_xattr_header header{htole32(POSIX_ACL_XATTR_VERSION)};
  std::memcpy(bytes.data(), &header, sizeof header);
  for (const AclEntry& entry : entries) {
    posix_acl_xattr_entry kept{htole16(static_cast<std::uint16_t>(entry.tag)),
                               htole16(static_cast<std::uint16_t>(entry.perm)),
                               htole32(entry.id)};
    bytes.append(reinterpret_cast<const char*>(&kept), sizeof kept);
  }
  if (setxattr(path.c_str(), "system.posix_acl_access", bytes.data(), bytes.size(), 0) == 0) {
    return true;
  }
  EXPECT_TRUE(errno == ENOTSUP || errno == EOPNOTSUPP) << std::strerror(errno);
  return false;
}

// Write that an ACL grants counts as the mode bits' does, as far as the
// ACL's mask lets it; the mode's group bits then show only the mask.
TEST(CheckNode, AnAclThatLetsOthersWriteAFolderIsAnError) {
  constexpr unsigned kAll = ACL_READ | ACL_WRITE | ACL_EXECUTE;
  constexpr unsigned kNoWrite = ACL_READ | ACL_EXECUTE;
  constexpr std::uint32_t kNoId = ACL_UNDEFINED_ID;
  struct Case {
    const char* what;
    std::vector<AclEntry> acl;
    int status;
    std::string says;
  };
  const Case cases[] = {
      {"a user", {{ACL_USER_OBJ, kAll, kNoId}, {ACL_USER, kAll, kOtherUser},
                  {ACL_GROUP_OBJ, kNoWrite, kNoId}, {ACL_MASK, kAll, kNoId},
                  {ACL_OTHER, kNoWrite, kNoId}},
       1, "can be written by the user " + UserName(kOtherUser) + " (by its ACL) (mode 0775)"},
      {"a group", {{ACL_USER_OBJ, kAll, kNoId}, {ACL_GROUP_OBJ, kNoWrite, kNoId},
                   {ACL_GROUP, kAll, kOtherGroup}, {ACL_MASK, kAll, kNoId},
                   {ACL_OTHER, kNoWrite, kNoId}},
       1, "can be written by the group " + GroupName(kOtherGroup) + " (by its ACL)"},
      {"a user, but the mask takes writing away",
       {{ACL_USER_OBJ, kAll, kNoId}, {ACL_USER, kAll, kOtherUser},
        {ACL_GROUP_OBJ, kNoWrite, kNoId}, {ACL_MASK, kNoWrite, kNoId},
        {ACL_OTHER, kNoWrite, kNoId}},
       0, ""},
      {"the node's owner by name", {{ACL_USER_OBJ, kAll, kNoId}, {ACL_USER, kAll, geteuid()},
                                    {ACL_GROUP_OBJ, kNoWrite, kNoId}, {ACL_MASK, kAll, kNoId},
                                    {ACL_OTHER, kNoWrite, kNoId}},
       0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Node node;
    if (!SetAcl(node.dir.path(), c.acl)) GTEST_SKIP() << "no ACLs on this file system";
    CheckReport report = node.Check();
    EXPECT_EQ(gate::CheckStatus(report), c.status) << Listing(report);
    if (c.status == 1) {
      EXPECT_TRUE(Says(report, Severity::kError, " above the node directory " + c.says))
          << Listing(report);
    }
  }
}

}  // namespace
