// What the caller types and the hashes made of it leave behind in memory:
// every heap block the gate takes or gives back while it checks a password
// is looked through for the typed text and for its hash. This test program
// has operator new and delete of its own for that, which keep a table of
// the blocks taken while a watch is on and look into each as it is given
// back.

#include <crypt.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "gate/gate.h"
#include "gate/password_check.h"
#include "gate_world.h"
#include "platform/line/serial_line.h"

namespace {

struct Block {
  void* at = nullptr;
  std::size_t size = 0;
};

constexpr std::size_t kMaxBlocks = 1 << 16;
std::array<Block, kMaxBlocks> blocks;
std::size_t block_count = 0;
bool watching = false;
constexpr std::size_t kMaxNeedles = 8;
std::array<std::string_view, kMaxNeedles> needles;
std::size_t needle_count = 0;
// How many blocks held a needle when they were given back.
int freed_with_a_needle = 0;

bool HoldsANeedle(const void* at, std::size_t size) {
  for (std::size_t i = 0; i < needle_count; ++i) {
    if (memmem(at, size, needles[i].data(), needles[i].size()) != nullptr) return true;
  }
  return false;
}

void Took(void* at, std::size_t size) {
  if (watching && block_count < kMaxBlocks) blocks[block_count++] = {at, size};
}

void GivingBack(void* at) {
  if (at == nullptr || block_count == 0) return;
  for (std::size_t i = block_count; i-- > 0;) {
    if (blocks[i].at != at) continue;
    if (HoldsANeedle(at, blocks[i].size)) ++freed_with_a_needle;
    blocks[i] = blocks[--block_count];
    return;
  }
}

void* Take(std::size_t size) {
  void* at = std::malloc(size == 0 ? 1 : size);
  if (at == nullptr) throw std::bad_alloc();
  Took(at, size);
  return at;
}

void GiveBack(void* at) noexcept {
  GivingBack(at);
  std::free(at);
}

// Watches the heap while it lives, for the texts given; at its end it can
// tell whether a block given back held one, or a block still held does.
class HeapWatch {
 public:
  explicit HeapWatch(std::initializer_list<std::string_view> texts) {
    needle_count = 0;
    for (std::string_view text : texts) needles[needle_count++] = text;
    block_count = 0;
    freed_with_a_needle = 0;
    watching = true;
  }
  ~HeapWatch() { Stop(); }
  HeapWatch(const HeapWatch&) = delete;
  HeapWatch& operator=(const HeapWatch&) = delete;

  void Stop() { watching = false; }
  int FreedWithANeedle() const { return freed_with_a_needle; }
  int HeldWithANeedle() const {
    int held = 0;
    for (std::size_t i = 0; i < block_count; ++i) {
      if (HoldsANeedle(blocks[i].at, blocks[i].size)) ++held;
    }
    return held;
  }
};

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

// This program's own heap, watched as above. The aligned forms are left to
// the library: nothing here takes aligned blocks.
void* operator new(std::size_t size) { return Take(size); }
void* operator new[](std::size_t size) { return Take(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Take(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Take(size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* at) noexcept { GiveBack(at); }
void operator delete[](void* at) noexcept { GiveBack(at); }
void operator delete(void* at, std::size_t) noexcept { GiveBack(at); }
void operator delete[](void* at, std::size_t) noexcept { GiveBack(at); }
void operator delete(void* at, const std::nothrow_t&) noexcept { GiveBack(at); }
void operator delete[](void* at, const std::nothrow_t&) noexcept { GiveBack(at); }
