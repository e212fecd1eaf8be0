// What the readers of SECURE.DAT and the sysop's commands leave behind in
// memory: the gate's ReadGateConfig, `gate --check` and `gate --init` hold
// the account number and the password, and wipe every copy before they let
// it go. Every block freed while a test watches is looked into
// (support/heap_watch.h), so a copy that goes back unwiped is seen where it
// happens.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>

#include "fakes/fake_platform.h"
#include "gate/check.h"
#include "gate/command_line.h"
#include "gate/gate_config.h"
#include "gate/init.h"
#include "platform/files/files.h"
#include "support/heap_watch.h"

namespace {

namespace fs = std::filesystem;
using test_support::HeapWatch;

// Items long enough to live on the heap, and unlike anything else there.
constexpr std::string_view kAccount = "Qx7Kw2Zp9";
constexpr std::string_view kPassword = "correct-Horse-battery-9";

std::string Config() {
  return std::string(kAccount) + ",\"" + std::string(kPassword) + "\",20\r\n";
}

TEST(SecretWiping, ReadGateConfigLetsGoOfTheFileAndLeavesNoCopy) {
  fakes::TempDir dir;
  dir.Write("SECURE.DAT", Config());
  platform::Files files(dir.path());
  HeapWatch watch({kAccount, kPassword});
  {
    gate::GateConfig config = gate::ReadGateConfig(files);
    EXPECT_EQ(files.OpenCount(), 0);
    EXPECT_EQ(config.password.size(), kPassword.size());
  }
  watch.Stop();
  EXPECT_EQ(watch.FreedWithANeedle(), 0) << "a copy of SECURE.DAT's items was freed unwiped";
}

// The check reads the items to judge them, also when the gate could not use
// them (a level out of range) or when the password stands where the level
// belongs (a blank line before it).
TEST(SecretWiping, TheCheckLeavesNoCopyOfTheItems) {
  const std::string configs[] = {
      Config(),
      std::string(kAccount) + ",\"" + std::string(kPassword) + "\",40000\r\n",
      std::string(kAccount) + "\r\n\r\n" + std::string(kPassword) + "\r\n",
  };
  for (const std::string& config : configs) {
    fakes::TempDir dir;
    dir.Write("SECURE.DAT", config);
    gate::CheckSystem system;
    system.open_file_limit = 1024;
    HeapWatch watch({kAccount, kPassword});
    {
      gate::CheckReport from_node = gate::CheckNode(dir.path(), system);
      gate::CheckReport from_text;
      gate::CheckConfigItems(config, from_text);
    }
    watch.Stop();
    EXPECT_EQ(watch.FreedWithANeedle(), 0) << testing::PrintToString(config);
  }
}

TEST(SecretWiping, InitLeavesNoCopyOfTheItems) {
  fakes::TempDir dir;
  dir.Write("acct.txt", std::string(kAccount) + "\n");
  dir.Write("pw.txt", std::string(kPassword) + "\n");
  gate::InitOptions options;
  options.node_dir = dir.path() / "node1";
  options.level = "20";
  options.account_file = dir.path() / "acct.txt";
  options.password_file = dir.path() / "pw.txt";
  std::ostringstream out;
  std::ostringstream err;
  HeapWatch watch({kAccount, kPassword});
  EXPECT_EQ(gate::RunInit(options, out, err), 0);
  watch.Stop();
  EXPECT_EQ(watch.FreedWithANeedle(), 0) << err.str();
}

}  // namespace
