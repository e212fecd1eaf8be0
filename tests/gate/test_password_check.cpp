// Passwords configured in the clear or as crypt(3) hashes, alone and in the
// verification dialog.

#include <crypt.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gate/password_check.h"
#include "gate_world.h"

namespace {

using namespace std::string_view_literals;
using gate::PasswordMatches;
using gate_test::GateWorld;

// A hash of `password` by the method of `prefix` at a low cost, made with a
// fresh random salt as a sysop's tool would.
std::string MakeHash(const char* prefix, unsigned long cost, std::string_view password) {
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  if (crypt_gensalt_rn(prefix, cost, nullptr, 0, setting, sizeof setting) == nullptr) {
    ADD_FAILURE() << "no setting for " << prefix;
    return "";
  }
  auto data = std::make_unique<crypt_data>();
  std::string phrase(password);
  const char* hash = crypt_rn(phrase.c_str(), setting, data.get(), sizeof(crypt_data));
  if (hash == nullptr) {
    ADD_FAILURE() << "no hash for " << prefix;
    return "";
  }
  return hash;
}

struct Method {
  const char* prefix;
  unsigned long cost;
};

// The methods taken, each at its cheapest cost so the tests stay fast.
const Method kMethods[] = {{"$y$", 1}, {"$6$", 1000}, {"$5$", 1000}, {"$2b$", 4}, {"$2y$", 4}};

TEST(PasswordMatches, ClearPasswordsCompareWholeAndBytewise) {
  struct {
    std::string_view typed, configured;
    bool matches;
  } cases[] = {
      {"secret99", "secret99", true},   {"secret98", "secret99", false},
      {"secret9", "secret99", false},   {"secret999", "secret99", false},
      {"SECRET99", "secret99", false},  {"", "secret99", false},
      {"secret99", "", false},          {"", "", true},
      {"secret99 ", "secret99", false}, {"a\0b"sv, "a\0c"sv, false},
      // A "$" in front does not make a hash: only "$method$..." does.
      {"$ecret99", "$ecret99", true},   {"$ecret98", "$ecret99", false},
      {"$", "$", true},                 {"$$secret", "$$secret", true},
      {"$Ab$cdefg", "$Ab$cdefg", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PasswordMatches(c.typed, c.configured), c.matches)
        << "typed '" << c.typed << "' configured '" << c.configured << "'";
  }
}

// Only the right password gives the hash back; the hash itself, typed as it
// stands, is just another wrong password.
TEST(PasswordMatches, HashesMatchOnlyTheirPassword) {
  for (const Method& method : kMethods) {
    std::string hash = MakeHash(method.prefix, method.cost, "secret99");
    ASSERT_TRUE(hash.starts_with(method.prefix)) << hash;
    EXPECT_TRUE(PasswordMatches("secret99", hash)) << hash;
    for (std::string_view wrong : {"secret98"sv, "secret9"sv, "secret999"sv, "Secret99"sv, ""sv,
                                   "secret99\0x"sv, std::string_view(hash)}) {
      EXPECT_FALSE(PasswordMatches(wrong, hash)) << hash << " took '" << wrong << "'";
    }
  }
}

// A hash that is spoilt, cut short, lengthened or of a method the gate does
// not take never matches: neither the password it was made from nor the item
// typed verbatim gets in.
TEST(PasswordMatches, BadHashesNeverMatch) {
  std::string good = MakeHash("$6$", 1000, "secret99");
  std::vector<std::string> bad = {
      "$6$garbage",
      "$6$",
      "$y$",
      "$2b$",
      "$2b$04$short",
      "$x$secret99",
      good.substr(0, good.size() - 1),
      good + "x",
      good.substr(0, good.rfind('$') + 1),  // the setting without the hash
      std::string("$6$") + '\0' + good.substr(3),
      MakeHash("$1$", 0, "secret99"),  // an old method: taken for no one
      MakeHash("$7$", 6, "secret99"),
  };
  for (const std::string& item : bad) {
    EXPECT_FALSE(PasswordMatches("secret99", item)) << item;
    EXPECT_FALSE(PasswordMatches(item, item)) << item;
  }
}

// SECURE.DAT with the password as a quoted yescrypt hash: the flagged caller
// gets in with the right password only.
TEST(PasswordMatches, DialogTakesAHashedPassword) {
  std::string config = "1234,\"" + MakeHash("$y$", 1, "secret99") + "\",20\r\n";
  struct {
    const char* keys;
    bool accepted;
  } calls[] = {
      {"1234\rsecret99\r", true},
      {"1234\rwrongpw1\rsecret99\r", true},
      {"1234\rwrongpw1\rwrongpw2\rn", false},
  };
  for (const auto& call : calls) {
    GateWorld world;
    world.Call("20");
    world.dir.Write("SECURE.DAT", config);
    world.line.Receive(call.keys);

    EXPECT_EQ(world.Run(), call.accepted ? 0 : 1) << "exit status: 0 accepted, 1 rejected";

    const std::string& sent = world.line.sent;
    EXPECT_EQ(sent.find("Verification Complete!") != std::string::npos, call.accepted)
        << call.keys;
    EXPECT_EQ(world.line.dtr_dropped, !call.accepted) << call.keys;
    EXPECT_EQ(sent.find("secret99"), std::string::npos);
    EXPECT_EQ(sent.find("$y$"), std::string::npos);
  }
}

}  // namespace
