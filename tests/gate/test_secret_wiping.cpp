// What the readers of SECURE.DAT and the sysop's commands leave behind in
// memory: the gate's ReadGateConfig, `gate --check` and `gate --init` hold
// the account number and the password, and wipe every copy before they let
// it go. This test binary gives the heap its own operator delete, which
// looks into each block as it is freed while a test watches, so a copy that
// goes back unwiped is seen where it happens.

#include <malloc.h>
#include <stdlib.h>
#include <string.h>

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <filesystem>
#include <new>
#include <sstream>
#include <string>
#include <string_view>

#include "fakes/fake_platform.h"
#include "gate/check.h"
#include "gate/command_line.h"
#include "gate/gate_config.h"
#include "gate/init.h"
#include "platform/files/files.h"

namespace {

// The secrets looked for, in storage of their own, so watching allocates
// nothing.
struct Watch {
  std::array<std::string_view, 2> secrets;
  bool on = false;
  bool seen = false;
};
Watch watch;

void Inspect(void* block) noexcept {
  if (!watch.on || block == nullptr) return;
  std::size_t size = malloc_usable_size(block);
  for (std::string_view secret : watch.secrets) {
    if (!secret.empty() && memmem(block, size, secret.data(), secret.size()) != nullptr) {
      watch.seen = true;
    }
  }
}

// Watches for `a` and `b` in every block freed while it lives.
class Watching {
 public:
  Watching(std::string_view a, std::string_view b) {
    watch.secrets = {a, b};
    watch.seen = false;
    watch.on = true;
  }
  ~Watching() { watch.on = false; }
  Watching(const Watching&) = delete;
  Watching& operator=(const Watching&) = delete;
};

}  // namespace

void* operator new(std::size_t size) {
  void* block = malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
void operator delete(void* block) noexcept {
  Inspect(block);
  free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  Inspect(block);
  free(block);
}

namespace {

namespace fs = std::filesystem;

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
  {
    Watching watching(kAccount, kPassword);
    gate::GateConfig config = gate::ReadGateConfig(files);
    EXPECT_EQ(files.OpenCount(), 0);
    EXPECT_EQ(config.password.size(), kPassword.size());
  }
  EXPECT_FALSE(watch.seen) << "a copy of SECURE.DAT's items was freed unwiped";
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
    {
      Watching watching(kAccount, kPassword);
      gate::CheckReport from_node = gate::CheckNode(dir.path(), system);
      gate::CheckReport from_text;
      gate::CheckConfigItems(config, from_text);
    }
    EXPECT_FALSE(watch.seen) << testing::PrintToString(config);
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
  {
    Watching watching(kAccount, kPassword);
    EXPECT_EQ(gate::RunInit(options, out, err), 0);
  }
  EXPECT_FALSE(watch.seen) << err.str();
}

}  // namespace
