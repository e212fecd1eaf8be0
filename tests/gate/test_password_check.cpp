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

// Methods libcrypt checks here, new and old, each at its cheapest cost so
// the tests stay fast.
const Method kMethods[] = {{"$y$", 1},    {"$gy$", 1},   {"$7$", 6},  {"$2b$", 4},
                           {"$2y$", 4},   {"$6$", 1000}, {"$5$", 1000}, {"$1$", 0}};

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
      // A "$" in front does not make a hash: only a setting libcrypt takes
      // does, so these are clear passwords that can be typed as they stand.
      {"$ecret99", "$ecret99", true},   {"$ecret98", "$ecret99", false},
      {"$", "$", true},                 {"$$secret", "$$secret", true},
      {"$Ab$cdefg", "$Ab$cdefg", true}, {"$money$99", "$money$99", true},
      {"$money$98", "$money$99", false}, {"$x$secret99", "$x$secret99", true},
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

// A hash that is spoilt, cut short or lengthened never matches: neither the
// password it was made from nor the item typed verbatim gets in, and the
// check of a node says so.
TEST(PasswordMatches, BadHashesNeverMatch) {
  std::string good = MakeHash("$6$", 1000, "secret99");
  std::vector<std::string> bad = {
      "$6$garbage",
      "$6$",
      "$y$",
      "$2b$",
      "$2b$04$short",
      good.substr(0, good.size() - 1),
      good + "x",
      good.substr(0, good.rfind('$') + 1),  // the setting without the hash
      std::string("$6$") + '\0' + good.substr(3),
  };
  EXPECT_TRUE(gate::HashCanMatch(good));
  for (const std::string& item : bad) {
    EXPECT_EQ(gate::ClassifyPasswordItem(item), gate::PasswordItem::kHash) << item;
    EXPECT_FALSE(PasswordMatches("secret99", item)) << item;
    EXPECT_FALSE(PasswordMatches(item, item)) << item;
    EXPECT_FALSE(gate::HashCanMatch(item)) << item;
  }
}

// What crypt_checksalt says decides, but only for items that begin with "$":
// libcrypt calls most other texts old DES settings.
TEST(PasswordItem, FollowsTheSaltCheckForItemsThatBeginWithADollar) {
  using gate::PasswordItem;
  struct {
    std::string_view item;
    int salt_check;
    PasswordItem kind;
  } cases[] = {
      {"$y$j9T$abc$def", CRYPT_SALT_OK, PasswordItem::kHash},
      {"$1$abcdefgh$xyz", CRYPT_SALT_METHOD_LEGACY, PasswordItem::kHash},
      {"$2b$04$abcdefghijklmnopqrstuu", CRYPT_SALT_TOO_CHEAP, PasswordItem::kHash},
      {"$sha1$1$abc$def", CRYPT_SALT_METHOD_DISABLED, PasswordItem::kDisabledHash},
      {"$money$99", CRYPT_SALT_INVALID, PasswordItem::kClear},
      {"secret99", CRYPT_SALT_METHOD_LEGACY, PasswordItem::kClear},
      {"ab", CRYPT_SALT_OK, PasswordItem::kClear},
      {"", CRYPT_SALT_INVALID, PasswordItem::kClear},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(gate::PasswordItemFromSaltCheck(c.item, c.salt_check), c.kind) << c.item;
  }
}

// The same items judged by this system's own libcrypt.
TEST(PasswordItem, ThisSystemsLibcryptTellsHashesFromPasswords) {
  using gate::PasswordItem;
  EXPECT_EQ(gate::ClassifyPasswordItem("$money$99"), PasswordItem::kClear);
  EXPECT_EQ(gate::ClassifyPasswordItem("secret99"), PasswordItem::kClear);
  EXPECT_EQ(gate::ClassifyPasswordItem("_J9..abcd"), PasswordItem::kClear);
  EXPECT_EQ(gate::ClassifyPasswordItem(""), PasswordItem::kClear);
  for (const Method& method : kMethods) {
    std::string hash = MakeHash(method.prefix, method.cost, "secret99");
    EXPECT_EQ(gate::ClassifyPasswordItem(hash), PasswordItem::kHash) << hash;
    EXPECT_TRUE(gate::HashCanMatch(hash)) << hash;
  }
}

// A new hash is of the preferred method, salted afresh each time, and takes
// its password only.
TEST(MakePasswordHash, HashesByThePreferredMethodWithAFreshSalt) {
  std::string first = gate::MakePasswordHash("secret99");
  std::string second = gate::MakePasswordHash("secret99");
  ASSERT_TRUE(first.starts_with(crypt_preferred_method())) << first;
  EXPECT_NE(first, second);
  EXPECT_TRUE(PasswordMatches("secret99", first));
  EXPECT_TRUE(PasswordMatches("secret99", second));
  EXPECT_FALSE(PasswordMatches("secret98", first));
  EXPECT_EQ(gate::MakePasswordHash(std::string_view("secret\0\x39\x39", 10)), "");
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
