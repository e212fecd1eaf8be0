// The operator's key decoder: terminal sequences to the keys a PC keyboard
// gives, unfinished sequences as partial matches, and an endless or overlong
// sequence dropped the same way however its bytes arrive.

#include "platform/console/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::DecodeKey;
using platform::Match;
using std::string_literals::operator""s;

// An extended key: NUL and its PC scan code.
std::string Extended(int scan) { return "\0"s + static_cast<char>(scan); }

struct Decoded {
  std::vector<std::string> keys;
  std::string left;  // an unfinished sequence at the end
};

// Decodes all of `bytes` the way a keyboard does: keys are kept, dropped
// sequences vanish, an unfinished sequence is left over.
Decoded DecodeAll(std::string bytes) {
  Decoded out;
  for (int guard = 0; guard < 1000 && !bytes.empty(); ++guard) {
    platform::KeyMatch m = DecodeKey(bytes);
    if (m.match == Match::Partial) break;
    EXPECT_GT(m.used, 0U) << "a match that uses nothing would never end";
    if (m.match == Match::Complete) out.keys.push_back(m.key);
    bytes.erase(0, m.used);
  }
  out.left = bytes;
  return out;
}

TEST(KeyDecoder, KeysAsAPcKeyboardGivesThem) {
  const struct {
    const char* name;
    std::string input;
    std::vector<std::string> keys;
  } cases[] = {
      {"printable", "aZ~ ", {"a", "Z", "~", " "}},
      {"Enter", "\r", {"\r"}},
      {"line feed counts as Enter", "\n", {"\r"}},
      {"Backspace key (DEL)", "\x7f", {"\b"}},
      {"Ctrl-H stays 8", "\b", {"\b"}},
      {"control characters", "\t\x03\x1a", {"\t", "\x03", "\x1a"}},
      {"NUL is Ctrl-@ with scan code 3", "\0"s, {Extended(3)}},
      {"UTF-8 passes byte by byte", "\xc3\xa9", {"\xc3", "\xa9"}},
      {"F1-F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {Extended(59), Extended(60), Extended(61), Extended(62)}},
      {"F5-F8", "\x1b[15~\x1b[17~\x1b[18~\x1b[19~", {Extended(63), Extended(64), Extended(65), Extended(66)}},
      {"F9-F12", "\x1b[20~\x1b[21~\x1b[23~\x1b[24~", {Extended(67), Extended(68), Extended(133), Extended(134)}},
      {"arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {Extended(72), Extended(80), Extended(77), Extended(75)}},
      {"arrows in application mode", "\x1bOA\x1bOB\x1bOC\x1bOD",
       {Extended(72), Extended(80), Extended(77), Extended(75)}},
      {"Home", "\x1b[1~\x1b[H\x1bOH", {Extended(71), Extended(71), Extended(71)}},
      {"End", "\x1b[4~\x1b[F\x1bOF", {Extended(79), Extended(79), Extended(79)}},
      {"paging and editing", "\x1b[5~\x1b[6~\x1b[2~\x1b[3~", {Extended(73), Extended(81), Extended(82), Extended(83)}},
      {"Linux console F1-F5", "\x1b[[A\x1b[[E", {Extended(59), Extended(63)}},
      {"VT-style F1-F4", "\x1b[11~\x1b[14~", {Extended(59), Extended(62)}},
      {"keys around a sequence", "ab\x1b[Acd", {"a", "b", Extended(72), "c", "d"}},
      {"ESC before a plain key is ESC and the key", "\x1bx", {"\x1b", "x"}},
      {"ESC twice", "\x1b\x1b[A", {"\x1b", Extended(72)}},
      {"ESC O before a control", "\x1bO\r", {"\x1b", "O", "\r"}},
      {"a modified arrow is dropped whole", "\x1b[1;5Ax", {"x"}},
      {"a paste marker is dropped whole", "\x1b[200~hi", {"h", "i"}},
      {"an unknown SS3 key is dropped whole", "\x1bOxy", {"y"}},
      {"a broken CSI gives up before the stray byte", "\x1b[12\x03", {"\x03"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Decoded got = DecodeAll(c.input);
    EXPECT_EQ(got.keys, c.keys);
    EXPECT_EQ(got.left, "");
  }
}

TEST(KeyDecoder, UnfinishedSequencesArePartial) {
  const std::string cases[] = {"", "\x1b", "\x1b[", "\x1b[1", "\x1b[15", "\x1b[24", "\x1bO", "\x1b[[", "\x1b[1;5",
                               "\x1b[?"};
  for (const std::string& input : cases) {
    platform::KeyMatch m = DecodeKey(input);
    EXPECT_EQ(m.match, Match::Partial) << testing::PrintToString(input);
    EXPECT_EQ(m.key, "");
  }
  // Keys before the unfinished part still come out.
  Decoded got = DecodeAll("q\x1b[2");
  EXPECT_EQ(got.keys, std::vector<std::string>{"q"});
  EXPECT_EQ(got.left, "\x1b[2");
}

TEST(KeyDecoder, AnEndlessSequenceIsDroppedNotAwaited) {
  std::string endless = "\x1b[" + std::string(40, '1');
  platform::KeyMatch m = DecodeKey(endless);
  EXPECT_EQ(m.match, Match::None);
  EXPECT_GT(m.used, 2U);
}

// Keys of `bytes` decoded as a keyboard reads them: one byte per read, every
// whole key taken before the next byte comes.
std::vector<std::string> DecodeByteByByte(const std::string& bytes) {
  std::vector<std::string> keys;
  std::string pending;
  for (char byte : bytes) {
    pending.push_back(byte);
    Decoded got = DecodeAll(pending);
    keys.insert(keys.end(), got.keys.begin(), got.keys.end());
    pending = got.left;
  }
  return keys;
}

TEST(KeyDecoder, AnOverlongSequenceGivesTheSameKeysHoweverItArrives) {
  for (const std::string& input : {"\x1b[" + std::string(40, '>') + "\x01x"s,
                                   "\x1b[" + std::string(30, '1') + "Ay"s}) {
    SCOPED_TRACE(testing::PrintToString(input));
    Decoded whole = DecodeAll(input);
    EXPECT_EQ(whole.left, "");
    EXPECT_EQ(DecodeByteByByte(input), whole.keys);
  }
}

}  // namespace
