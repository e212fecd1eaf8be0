// What the readers of SECURE.DAT and the sysop's commands leave behind in
// memory: the gate's ReadGateConfig, `gate --check` and `gate --init` hold
// the account number and the password, and wipe every copy before they let
// it go. Every block freed while a test watches is looked into
// (support/heap_watch.h), so a copy that goes back unwiped is seen where it
// happens; and each runs on a stack of its own that is looked through after
// (support/stack_watch.h), where short items and temporaries live.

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
#include "platform/files/item_reader.h"
#include "platform/files/text_services.h"
#include "platform/base/failure.h"
#include "support/heap_watch.h"
#include "support/stack_watch.h"

namespace {

namespace fs = std::filesystem;
using test_support::HeapWatch;
using test_support::StackWatch;

// Items unlike anything else in memory: an account number short enough to
// live inside its string (on the stack), a password long enough for the
// heap, and a short one.
constexpr std::string_view kAccount = "Qx7Kw2Zp9";
constexpr std::string_view kPassword = "correct-Horse-battery-9";
constexpr std::string_view kShortPassword = "Hb4-Rw8-Tq";

std::string Config(std::string_view password = kPassword) {
  return std::string(kAccount) + ",\"" + std::string(password) + "\",20\r\n";
}

TEST(SecretWiping, ReadGateConfigLetsGoOfTheFileAndLeavesNoCopy) {
  for (std::string_view password : {kPassword, kShortPassword}) {
    SCOPED_TRACE(password.size());
    fakes::TempDir dir;
    dir.Write("SECURE.DAT", Config(password));
    platform::Files files(dir.path());
    HeapWatch heap({kAccount, password});
    StackWatch stack({kAccount, password});
    // Nothing else runs on the watched stack, so no later call can cover up
    // what the reading left there.
    std::size_t password_size = 0;
    stack.Run([&] {
      gate::GateConfig config = gate::ReadGateConfig(files);
      password_size = config.password.size();
    });
    heap.Stop();
    EXPECT_EQ(files.OpenCount(), 0);
    EXPECT_EQ(password_size, password.size());
    EXPECT_EQ(heap.FreedWithANeedle(), 0) << "a copy of SECURE.DAT's items was freed unwiped";
    EXPECT_EQ(stack.CopiesLeft(), 0) << "a copy of SECURE.DAT's items was left on the stack";
  }
}

// The check reads the items to judge them, also when the gate could not use
// them (a level out of range) or when the password stands where the level
// belongs (a blank line before it).
// The items as the reader hands them over: a short one lives inside the
// string the reader returns, on the stack, and moving it into the config
// would leave it there.
TEST(SecretWiping, TheItemsMovedIntoTheConfigLeaveNoCopyOnTheStack) {
  for (std::string_view password : {kPassword, kShortPassword}) {
    SCOPED_TRACE(password.size());
    platform::ItemReader reader(Config(password));
    StackWatch stack({kAccount, password});
    stack.Run([&] { gate::GateConfig config = gate::ReadConfigItems(reader); });
    EXPECT_EQ(stack.CopiesLeft(), 0);
  }
}

// A blank line before the password puts it where the level belongs, and
// the level is read as a number: a password that begins like one (digits,
// an exponent) is copied while it is read, and every copy is wiped, also
// when it is too large for a number.
TEST(SecretWiping, ReadingAPasswordAsANumberLeavesNoCopy) {
  struct Case {
    std::string_view password;
    std::string_view telling;  // a part only the password's copies hold
  };
  const Case cases[] = {
      {"7e1234567890123456789", "1234567890123456789"},
      {"4D-98765432109876xy", "98765432109876"},
      {"1234567890123456789012345678901234567890", "123456789012345678901234567890"},
      {"+3141592653589793.2384626e2", "3141592653589793.2384626"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    HeapWatch heap({c.telling});
    StackWatch stack({c.telling});
    stack.Run([&] {
      try {
        platform::DecimalVal(c.password);
      } catch (const platform::RunTimeFailure&) {
        // Too large for a number: the reader names the item instead.
      }
    });
    heap.Stop();
    EXPECT_EQ(heap.FreedWithANeedle(), 0);
    EXPECT_EQ(heap.HeldWithANeedle(), 0);
    EXPECT_EQ(stack.CopiesLeft(), 0);
  }
}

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
    HeapWatch heap({kAccount, kPassword});
    StackWatch stack({kAccount, kPassword});
    stack.Run([&] {
      gate::CheckReport from_node = gate::CheckNode(dir.path(), system);
      gate::CheckReport from_text;
      gate::CheckConfigItems(config, from_text);
    });
    heap.Stop();
    EXPECT_EQ(heap.FreedWithANeedle(), 0) << testing::PrintToString(config);
    EXPECT_EQ(stack.CopiesLeft(), 0) << testing::PrintToString(config);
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
  HeapWatch heap({kAccount, kPassword});
  StackWatch stack({kAccount, kPassword});
  int status = -1;
  stack.Run([&] { status = gate::RunInit(options, out, err); });
  heap.Stop();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(heap.FreedWithANeedle(), 0) << err.str();
  EXPECT_EQ(stack.CopiesLeft(), 0) << err.str();
}

}  // namespace
