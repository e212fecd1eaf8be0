// `gate --check`: what it reports of SECURE.DAT's items and of a node's
// files and links, and whether it calls the gate armed. Items are never
// shown in the report.

#include <crypt.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fakes/fake_platform.h"
#include "gate/check.h"
#include "gate/gate_world.h"
#include "gate/password_check.h"
#include "support/host_files.h"

namespace {

namespace fs = std::filesystem;
using gate::CheckReport;
using gate::Severity;

// The findings of one severity.
std::vector<std::string> Of(const CheckReport& report, Severity severity) {
  std::vector<std::string> texts;
  for (const gate::Finding& finding : report.findings) {
    if (finding.severity == severity) texts.push_back(finding.text);
  }
  return texts;
}

bool Says(const CheckReport& report, Severity severity, std::string_view part) {
  auto texts = Of(report, severity);
  return std::any_of(texts.begin(), texts.end(),
                     [&](const std::string& text) { return text.find(part) != std::string::npos; });
}

std::string Listing(const CheckReport& report) { return gate::FormatReport(report); }

std::string Hash(std::string_view password) { return gate::MakePasswordHash(password); }

struct ItemCase {
  const char* name;
  std::string config;
  int status;                  // 0 armed, 1 not
  Severity severity;           // of the finding that tells
  std::string says;            // part of that finding
  std::vector<std::string> secrets;  // never in the report
};

void PrintTo(const ItemCase& c, std::ostream* out) { *out << c.name; }

class ConfigItems : public testing::TestWithParam<ItemCase> {};

TEST_P(ConfigItems, AreReadAsTheGateReadsThemAndNeverShown) {
  const ItemCase& c = GetParam();
  CheckReport report;
  gate::CheckConfigItems(c.config, report);
  EXPECT_EQ(gate::CheckStatus(report), c.status) << Listing(report);
  EXPECT_TRUE(Says(report, c.severity, c.says)) << Listing(report);
  for (const std::string& secret : c.secrets) {
    EXPECT_EQ(Listing(report).find(secret), std::string::npos) << secret << "\n" << Listing(report);
  }
}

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
                 "goes on after item 3", {"extra"}}),
    [](const testing::TestParamInfo<ItemCase>& info) { return info.param.name; });

// A node as gate --init leaves it, unless a case spoils it.
struct Node {
  Node() {
    fs::create_directories(dir.path() / "drive_c/OT/DISPLAY");
    fs::create_directories(dir.path() / "node/dosdevices");
    fs::create_directory_symlink(dir.path() / "drive_c", Path() / "dosdevices/c:");
    Write("SECURE.DAT", "\"1234\",\"" + Hash("secret99") + "\",20\r\n");
    fs::permissions(Path() / "SECURE.DAT", fs::perms::owner_read | fs::perms::owner_write);
  }
  fs::path Path() const { return dir.path() / "node"; }
  void Write(const fs::path& name, std::string_view bytes) const { dir.Write("node" / name, bytes); }
  CheckReport Check(std::uint64_t open_file_limit = 1024) const {
    gate::CheckSystem system;
    system.open_file_limit = open_file_limit;
    return gate::CheckNode(Path(), system);
  }
  fakes::TempDir dir;
};

TEST(CheckNode, AWellMadeNodeIsArmed) {
  Node node;
  node.Write("OTDOORS.DAT", test_support::DoorInfoFile("2400", "20"));
  fs::create_symlink("/dev/null", node.Path() / "dosdevices/com2");
  CheckReport report = node.Check();
  EXPECT_EQ(gate::CheckStatus(report), 0) << Listing(report);
  EXPECT_TRUE(Of(report, Severity::kWarning).empty()) << Listing(report);
  EXPECT_TRUE(Says(report, Severity::kOk, "speed 2400, level 20: that caller would be challenged"));
  EXPECT_TRUE(Says(report, Severity::kOk, "COM2: dosdevices/com2 -> /dev/null, a character device"));
  EXPECT_TRUE(Says(report, Severity::kOk, "drive C: dosdevices/c: -> " +
                                              (node.dir.path() / "drive_c").string()));
  EXPECT_TRUE(Says(report, Severity::kOk,
                   "messages go to " + fs::canonical(node.dir.path()).string() +
                       "/drive_c/OT/DISPLAY/1.BBS (made at the first message)"));
  std::string listing = Listing(report);
  EXPECT_TRUE(listing.ends_with("Armed (0 errors, 0 warnings): a caller at level 20 is challenged"
                                " and can pass.\n"))
      << listing;
}

// Names are found in any letter case, as the gate finds them.
TEST(CheckNode, FindsNamesInAnyCase) {
  Node node;
  fs::rename(node.Path() / "SECURE.DAT", node.Path() / "secure.dat");
  node.Write("otdoors.dat", test_support::DoorInfoFile("0", "5"));
  CheckReport report = node.Check();
  EXPECT_EQ(gate::CheckStatus(report), 0) << Listing(report);
  EXPECT_TRUE(Says(report, Severity::kOk, "speed 0 (a local call), level 5: that caller would"
                                          " pass by"));
}

struct SpoilCase {
  const char* name;
  std::function<void(Node&)> spoil;
  std::uint64_t open_file_limit;
  int status;
  Severity severity;
  std::string says;
};

void PrintTo(const SpoilCase& c, std::ostream* out) { *out << c.name; }

class SpoiltNodes : public testing::TestWithParam<SpoilCase> {};

TEST_P(SpoiltNodes, AreReportedPlainly) {
  const SpoilCase& c = GetParam();
  Node node;
  c.spoil(node);
  CheckReport report = node.Check(c.open_file_limit);
  EXPECT_EQ(gate::CheckStatus(report), c.status) << Listing(report);
  EXPECT_TRUE(Says(report, c.severity, c.says)) << Listing(report);
}

INSTANTIATE_TEST_SUITE_P(
    Spoils, SpoiltNodes,
    testing::Values(
        SpoilCase{"NoConfiguration", [](Node& n) { fs::remove(n.Path() / "SECURE.DAT"); }, 1024,
                  1, Severity::kError, "the gate would end quietly: cannot open "},
        SpoilCase{"ReadableByOthers",
                  [](Node& n) { fs::permissions(n.Path() / "SECURE.DAT", fs::perms::others_read,
                                                fs::perm_options::add); },
                  1024, 0, Severity::kWarning,
                  "SECURE.DAT can be read by others than its owner (mode 0604)"},
        SpoilCase{"LowOpenFileLimit", [](Node&) {}, 6, 1, Severity::kError,
                  "the open-file limit is 6 and the gate needs 7 descriptors"},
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
                  Severity::kError, "does not exist"}),
    [](const testing::TestParamInfo<SpoilCase>& info) { return info.param.name; });

}  // namespace
