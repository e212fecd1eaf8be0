// What the caller types and the hashes made of it leave behind in memory:
// every heap block the gate takes or gives back while it checks a password
// is looked through for the typed text and for its hash, as it is given back
// and, for those still held, at the end (support/heap_watch.h).

#include <crypt.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "gate/gate.h"
#include "gate/password_check.h"
#include "gate_world.h"
#include "support/heap_watch.h"

namespace {

using test_support::HeapWatch;

// `typed` hashed with the configured hash as its setting, as the gate hashes
// it: what must not outlive the comparison.
std::string HashOf(const std::string& typed, const std::string& setting) {
  auto data = std::make_unique<crypt_data>();
  const char* hash = crypt_rn(typed.c_str(), setting.c_str(), data.get(), sizeof(crypt_data));
  return hash != nullptr ? hash : "";
}

// The part of a hash after its last "$": its own bytes, which no other
// setting shares.
std::string_view Digest(std::string_view hash) { return hash.substr(hash.rfind('$') + 1); }

// A hashed password item: the typed password's copies, its hash and the
// item's own copies are wiped before their memory goes back, a right password
// or a wrong one.
TEST(SecretTraces, CheckingAHashedPasswordLeavesNoCopyBehind) {
  const std::string configured = gate::MakePasswordHash("Right-Secret-1");
  ASSERT_FALSE(configured.empty());
  for (const std::string typed : {"Right-Secret-1", "Wrong-Typed-22"}) {
    SCOPED_TRACE(typed);
    const std::string typed_hash = HashOf(typed, configured);
    ASSERT_FALSE(typed_hash.empty());
    bool matches = false;
    {
      HeapWatch watch({typed, Digest(typed_hash), Digest(configured)});
      matches = gate::PasswordMatches(typed, configured);
      watch.Stop();
      EXPECT_EQ(watch.FreedWithANeedle(), 0);
      EXPECT_EQ(watch.HeldWithANeedle(), 0);
    }
    EXPECT_EQ(matches, typed == "Right-Secret-1");
  }
}

// A whole call over the fakes with a hashed password item: neither wrong
// password nor its hash is in any block given back during the call, nor in
// one still held after it.
TEST(SecretTraces, ADialogLeavesNothingOfTheTypedPasswords) {
  const std::string configured = gate::MakePasswordHash("Right-Secret-1");
  const std::string first_hash = HashOf("Wrong-Typed-11", configured);
  const std::string second_hash = HashOf("Wrong-Typed-22", configured);
  gate_test::GateWorld world;
  world.Call("20");
  world.dir.Write("SECURE.DAT", "1234,\"" + configured + "\",20\r\n");
  world.line.Receive("1234\rWrong-Typed-11\rWrong-Typed-22\rn");

  HeapWatch watch({"Wrong-Typed-11", "Wrong-Typed-22", Digest(first_hash), Digest(second_hash)});
  gate::CallRecord record = gate::RunCall(world.services);
  watch.Stop();

  EXPECT_EQ(record.outcome, gate::Outcome::kRejected);
  EXPECT_EQ(record.rejected_at, gate::RejectedAt::kPassword);
  EXPECT_EQ(watch.FreedWithANeedle(), 0);
  EXPECT_EQ(watch.HeldWithANeedle(), 0);
}

}  // namespace
