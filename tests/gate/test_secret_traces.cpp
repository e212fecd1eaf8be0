// What the caller types and the hashes made of it leave behind in memory:
// every heap block the gate takes or gives back while it checks a password
// is looked through for the typed text and for its hash, as it is given back
// and, for those still held, at the end (support/heap_watch.h).

#include <crypt.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "gate/gate.h"
#include "gate/password_check.h"
#include "gate_world.h"
#include "platform/console/operator_terminal.h"
#include "platform/line/serial_line.h"
#include "support/heap_watch.h"
#include "support/pseudo_terminal.h"
#include "support/stack_watch.h"

namespace {

using test_support::HeapWatch;
using test_support::StackWatch;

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
// or a wrong one, short enough to live inside its strings (on the stack) or
// long enough for the heap.
TEST(SecretTraces, CheckingAHashedPasswordLeavesNoCopyBehind) {
  const std::string configured = gate::MakePasswordHash("Right-Secret-1");
  ASSERT_FALSE(configured.empty());
  for (const std::string typed :
       {"Right-Secret-1", "Wrong-Typed-22", "Wrong-And-Longer-Typed-33"}) {
    SCOPED_TRACE(typed);
    const std::string typed_hash = HashOf(typed, configured);
    ASSERT_FALSE(typed_hash.empty());
    bool matches = false;
    HeapWatch heap({typed, Digest(typed_hash), Digest(configured)});
    StackWatch stack({typed, Digest(typed_hash), Digest(configured)});
    stack.Run([&] { matches = gate::PasswordMatches(typed, configured); });
    heap.Stop();
    EXPECT_EQ(heap.FreedWithANeedle(), 0);
    EXPECT_EQ(heap.HeldWithANeedle(), 0);
    EXPECT_EQ(stack.CopiesLeft(), 0);
    EXPECT_EQ(matches, typed == "Right-Secret-1");
  }
}

// A whole call over the fakes, rejected at the account number or after two
// wrong passwords, with a clear password item short enough to live inside
// its strings and with a hashed one: neither the items, nor what was typed,
// nor the hashes made of it are left on the call's stack, and no password nor
// hash is in a heap block given back during the call or still held after it
// (the account numbers are echoed, and so held by the fake line).
TEST(SecretTraces, ADialogLeavesNothingOfTheItemsOrTheAnswers) {
  constexpr std::string_view kAccountItem = "Acct-7Qx";
  constexpr std::string_view kClearItem = "Right-Pw-5";
  const std::string hashed = gate::MakePasswordHash("Right-Secret-1");
  const std::string first_hash = HashOf("Wrong-Typed-11", hashed);
  const std::string second_hash = HashOf("Wrong-Typed-22", hashed);
  struct Case {
    const char* name;
    std::string item;
    std::string keys;
    gate::RejectedAt rejected_at;
  };
  const std::string two_wrong = std::string(kAccountItem) + "\rWrong-Typed-11\rWrong-Typed-22\rn";
  const Case cases[] = {
      {"clear item, wrong account", std::string(kClearItem), "Acct-Wrong-9\rn",
       gate::RejectedAt::kAccount},
      {"clear item, two wrong passwords", std::string(kClearItem), two_wrong,
       gate::RejectedAt::kPassword},
      {"hashed item, two wrong passwords", hashed, two_wrong, gate::RejectedAt::kPassword},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gate_test::GateWorld world;
    world.Call("20");
    world.dir.Write("SECURE.DAT", std::string(kAccountItem) + ",\"" + c.item + "\",20\r\n");
    world.line.Receive(c.keys);

    std::string_view item = c.item == hashed ? Digest(hashed) : std::string_view(c.item);
    HeapWatch heap({item, "Wrong-Typed-11", "Wrong-Typed-22", Digest(first_hash),
                    Digest(second_hash)});
    StackWatch stack({kAccountItem, item, "Acct-Wrong-9", "Wrong-Typed-11", "Wrong-Typed-22",
                      Digest(first_hash), Digest(second_hash)});
    gate::CallRecord record;
    stack.Run([&] { record = gate::RunCall(world.services); });
    heap.Stop();

    EXPECT_EQ(record.outcome, gate::Outcome::kRejected);
    EXPECT_EQ(record.rejected_at, c.rejected_at);
    EXPECT_EQ(heap.FreedWithANeedle(), 0);
    EXPECT_EQ(heap.HeldWithANeedle(), 0);
    EXPECT_EQ(stack.CopiesLeft(), 0);
  }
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

// Keys typed at the operator's keyboard (a password on a local call) that
// the door read but never took are wiped when it lets the terminal go, not
// just dropped: the block that held them goes back to the heap later.
TEST(SecretTraces, TheOperatorsKeyboardLeavesNoCopyOfKeysNotTaken) {
  const std::string typed = "Local-Typed-Password-1";
  fakes::FakeClock clock;
  test_support::PseudoTerminal terminal;
  // Past the first keys: the first is taken, the next overwritten by the
  // end mark when the text is emptied.
  HeapWatch heap({"Typed-Password-1"});
  {
    platform::TerminalKeyboard keyboard(terminal.slave, clock);
    ASSERT_TRUE(keyboard.EnterRawMode());
    terminal.Type(typed);
    // All of it waits in the terminal, so the first key's read takes it all.
    int waiting = 0;
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
         waiting < static_cast<int>(typed.size()) && std::chrono::steady_clock::now() < deadline;) {
      pollfd ready{terminal.slave, POLLIN, 0};
      poll(&ready, 1, 10);
      ioctl(terminal.slave, FIONREAD, &waiting);
    }
    ASSERT_EQ(waiting, static_cast<int>(typed.size()));
    EXPECT_EQ(keyboard.ReadKey(), "L");
    keyboard.Release();
  }
  heap.Stop();
  EXPECT_EQ(heap.FreedWithANeedle(), 0);
  EXPECT_EQ(heap.HeldWithANeedle(), 0);
}

}  // namespace
