// Fuzzes the operator's key decoder: arbitrary terminal bytes fed in chunks
// of arbitrary sizes, decoded the way the keyboard does it (decode what is
// there, read more on a partial match, let a lone ESC through after the quiet
// time). The first input byte chooses the chunking; the rest is the stream.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "platform/console/key_decoder.h"

namespace {

using fuzz::Check;

constexpr char kEsc = '\x1b';
constexpr char kNul = '\0';
// A partial match is the start of an escape sequence; one that kept growing
// without end would make the keyboard hold bytes for ever.
constexpr std::size_t kLongestPartial = 64;
// Seed bit: the quiet time passes after every chunk.
constexpr std::uint8_t kQuietBetweenChunks = 0x80;
constexpr std::size_t kLargestChunk = 8;
// The longest stream decoded: five times the longest sequence the decoder
// waits for, so every way a sequence can meet its neighbours is reached,
// while the three feeds of each input (one byte at a time among them) stay
// quick as the corpus grows (longer inputs cost the run half its speed).
constexpr std::size_t kLongestStream = 160;
constexpr int kSeededChunks = 7;

// One decoder call with the checks every answer must pass.
platform::KeyMatch Decode(std::string_view pending) {
  platform::KeyMatch match = platform::DecodeKey(pending);
  switch (match.match) {
    case platform::Match::Complete:
      Check(match.used >= 1 && match.used <= pending.size(), "Complete used no byte or too many");
      Check(!match.key.empty() && match.key.size() <= 2, "Complete key empty or longer than 2");
      Check(match.key.size() == 1 || match.key[0] == kNul, "two-byte key without NUL first");
      break;
    case platform::Match::None:
      Check(match.used >= 1 && match.used <= pending.size(), "None used no byte or too many");
      Check(match.key.empty(), "None with a key");
      break;
    case platform::Match::Partial:
      Check(match.used == 0 && match.key.empty(), "Partial used bytes or gave a key");
      Check(pending.empty() || pending[0] == kEsc, "Partial without ESC in front");
      Check(pending.size() <= kLongestPartial, "Partial keeps growing");
      break;
  }
  return match;
}

// Decodes every whole key of `pending`, leaving an unfinished sequence; the
// decoded bytes are dropped once at the end, not after every key, so a long
// input costs no more than its length.
void DrainWholeKeys(std::string& pending, std::vector<std::string>& keys) {
  std::size_t at = 0;
  for (;;) {
    platform::KeyMatch match = Decode(std::string_view(pending).substr(at));
    if (match.match == platform::Match::Partial) break;
    at += match.used;
    if (match.match == platform::Match::Complete) keys.push_back(match.key);
  }
  pending.erase(0, at);
}

// The quiet time passed: an unfinished sequence gives its ESC as a key and
// the bytes after it are decoded again.
void QuietTimeOver(std::string& pending, std::vector<std::string>& keys) {
  while (!pending.empty()) {
    DrainWholeKeys(pending, keys);
    if (pending.empty()) return;
    keys.emplace_back(1, kEsc);
    pending.erase(0, 1);
  }
}

// Feeds the stream in chunks of the given sizes (cycled), then lets the
// quiet time pass; `quiet_between` lets it pass after every chunk too.
std::vector<std::string> Feed(std::string_view stream, const std::vector<std::size_t>& sizes,
                              bool quiet_between) {
  std::string pending;
  std::vector<std::string> keys;
  std::size_t at = 0;
  for (std::size_t i = 0; at < stream.size(); ++i) {
    std::size_t size = std::min(sizes[i % sizes.size()], stream.size() - at);
    pending.append(stream.substr(at, size));
    at += size;
    DrainWholeKeys(pending, keys);
    if (quiet_between) QuietTimeOver(pending, keys);
  }
  QuietTimeOver(pending, keys);
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::uint8_t seed = data[0];
  std::string_view stream(reinterpret_cast<const char*>(data) + 1,
                          std::min(size - 1, kLongestStream));

  // Where a terminal's reads happen to split its bytes must not change the keys.
  std::vector<std::string> whole = Feed(stream, {stream.size() + 1}, false);
  Check(Feed(stream, {1}, false) == whole, "byte-by-byte decoding differs from whole");
  const std::vector<std::size_t> chunks = fuzz::SeededSizes(seed, kLargestChunk, kSeededChunks);
  Check(Feed(stream, chunks, false) == whole, "chunked decoding differs from whole");
  if ((seed & kQuietBetweenChunks) != 0) Feed(stream, chunks, true);
  return 0;
}
