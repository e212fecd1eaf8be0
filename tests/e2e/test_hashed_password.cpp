// The real door with its password kept in SECURE.DAT as a yescrypt hash.

#include <crypt.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include <memory>
#include <string>

#include "e2e/door_texts.h"
#include "e2e/harness.h"

namespace {

using e2e::CallSetup;
using e2e::DoorRun;
using namespace e2e::door_texts;

constexpr char kPassword[] = "secret99";

// A yescrypt hash of the password as a sysop makes it with mkpasswd; where
// that tool is missing, libcrypt makes one the same way.
std::string YescryptHash() {
  std::string hash;
  if (FILE* tool = popen("mkpasswd -m yescrypt secret99 2>/dev/null", "r")) {
    char buffer[CRYPT_OUTPUT_SIZE] = {};
    if (fgets(buffer, sizeof buffer, tool) != nullptr) hash = buffer;
    pclose(tool);
  }
  while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r')) hash.pop_back();
  if (hash.starts_with("$y$")) return hash;

  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  if (crypt_gensalt_rn("$y$", 0, nullptr, 0, setting, sizeof setting) == nullptr) return "";
  auto data = std::make_unique<crypt_data>();
  const char* made = crypt_rn(kPassword, setting, data.get(), sizeof(crypt_data));
  return made != nullptr ? made : "";
}

// A wrong password gets the second prompt, the right one the completion
// screen; neither the password nor the hash reaches the caller.
TEST(EndToEnd, HashedPasswordInTheConfiguration) {
  std::string hash = YescryptHash();
  ASSERT_TRUE(hash.starts_with("$y$")) << hash;
  CallSetup setup;
  setup.config = "1234,\"" + hash + "\",20\r\n";
  DoorRun door(setup);

  ASSERT_TRUE(door.WaitForText(kAccountPrompt)) << door.CallerScreen().Text();
  door.Send("1234\r");
  ASSERT_TRUE(door.WaitForText(kPasswordPrompt));
  door.Send("wrongpw1\r");
  ASSERT_TRUE(door.WaitForText(kSecondPrompt)) << door.CallerScreen().Text();
  door.Send(std::string(kPassword) + "\r");
  ASSERT_TRUE(door.WaitForText(kAccepted)) << door.CallerScreen().Text();

  auto status = door.WaitExit();
  ASSERT_TRUE(status.has_value()) << "the door did not end in time";
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 0);
  EXPECT_NE(door.CallerLine().OutputSpeed(), B0);  // still connected
  EXPECT_EQ(door.Received().find(kPassword), std::string::npos);
  EXPECT_EQ(door.Received().find("$y$"), std::string::npos);
}

}  // namespace
