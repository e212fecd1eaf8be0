// What the caller types and the hashes made of it leave behind in memory:
// every heap block the gate takes or gives back while it checks a password
// is looked through for the typed text and for its hash, as it is given back
// and, for those still held, at the end (support/heap_watch.h).

#include <crypt.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <string_view>

#include "gate/gate.h"
#include "gate/password_check.h"
#include "gate_world.h"
#include "platform/line/serial_line.h"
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

// What the caller's line receives can be a password: a socket line takes
// its framing out byte by byte, and a read of more than a few dozen bytes
// (a line-mode telnet client sends a whole line at once) must not leave a
// copy of its first part in a block given back as the bytes pile up.
TEST(SecretTraces, ASocketLineLeavesNoCopyOfWhatItReceives) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  fakes::TempDir node;
  std::filesystem::create_directories(node.path() / "dosdevices");
  std::filesystem::create_symlink("/proc/self/fd/" + std::to_string(pair[0]),
                                  node.path() / "dosdevices/com2");
  const std::string password = "Right-Secret-Password-30-chars";
  const std::string needle = password.substr(0, 20);
  const std::string sent = password + "\r\n" + std::string(40, 'x');
  std::string received;
  received.reserve(sent.size());
  {
    platform::SerialLine line(node.path());
    std::int16_t status = 0;
    line.OpenPort(2, status, 8, 0, 38400, 0, 0);
    ASSERT_EQ(write(pair[1], sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
    HeapWatch watch({needle});
    while (line.ByteWaiting() != 0) received += static_cast<char>(line.ReadByte());
    watch.Stop();
    EXPECT_EQ(watch.FreedWithANeedle(), 0);
    EXPECT_EQ(watch.HeldWithANeedle(), 0);
    line.ClosePort();
  }
  EXPECT_EQ(received, password + "\r" + std::string(40, 'x'));
  close(pair[0]);
  close(pair[1]);
}

}  // namespace
