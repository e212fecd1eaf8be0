// The telnet framing of a socket line: what a client's commands and
// subnegotiations leave of its bytes, however they are split over reads, and
// how the door's own bytes are framed.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/line/inherited_socket.h"

namespace {

using platform::TelnetEscape;
using platform::TelnetFilter;

// Bytes from a list of values, so that NUL and 255 are easy to write.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int v : values) bytes += static_cast<char>(v);
  return bytes;
}

// Telnet command codes (RFC 854), as a client sends them.
constexpr int kIac = 255, kSb = 250, kSe = 240;
constexpr int kWill = 251, kWont = 252, kDo = 253, kDont = 254;
constexpr int kNop = 241, kDm = 242, kAyt = 246, kGa = 249;
constexpr int kCr = 13, kLf = 10, kNul = 0;
constexpr int kEcho = 1, kTerminalType = 24, kWindowSize = 31;

struct Case {
  const char* name;
  std::string received;
  std::string data;
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"PlainText", "secret99", "secret99"},
      {"EnterIsLeftAlone", Bytes({'a', kCr, kLf, 'b', kCr, kNul}),
       Bytes({'a', kCr, kLf, 'b', kCr, kNul})},
      {"DoubledIacIsByte255", Bytes({'a', kIac, kIac, 'b', kIac, kIac, kIac, kIac}),
       Bytes({'a', 255, 'b', 255, 255})},
      {"TwoByteCommands", Bytes({'a', kIac, kNop, 'b', kIac, kGa, kIac, kAyt, kIac, kDm, 'c'}), "abc"},
      {"StraySubnegotiationEnd", Bytes({'a', kIac, kSe, 'b'}), "ab"},
      {"IacBeforeAnOrdinaryByte", Bytes({kIac, 'x', 'y'}), "y"},
      {"OptionNegotiations",
       Bytes({kIac, kWill, kEcho, 'a', kIac, kWont, 3, kIac, kDo, kTerminalType, 'b', kIac, kDont,
              kWindowSize, 'c'}),
       "abc"},
      {"OptionCodeThatIsIac", Bytes({kIac, kDo, kIac, 'a'}), "a"},
      {"WindowSizeMidPassword",
       Bytes({'s', 'e', kIac, kSb, kWindowSize, 0, 80, 0, 24, kIac, kSe, 'c', 'r'}), "secr"},
      {"WindowSizeWithPrintableBytes",
       Bytes({kIac, kSb, kWindowSize, 0, 'x', 0, 'y', kIac, kSe, '1'}), "1"},
      {"WindowSizeWithADoubledIac",
       Bytes({kIac, kSb, kWindowSize, 0, kIac, kIac, 0, 24, kIac, kSe, '1'}), "1"},
      {"TerminalTypeText",
       Bytes({kIac, kSb, kTerminalType, 0, 'x', 't', 'e', 'r', 'm', kIac, kSe, '2'}), "2"},
      {"SubnegotiationCutShortByACommand",
       Bytes({kIac, kSb, kWindowSize, 0, 80, kIac, kWill, kEcho, 'o', 'k'}), "ok"},
      {"SubnegotiationCutShortByAnother",
       Bytes({kIac, kSb, kWindowSize, 0, kIac, kSb, kTerminalType, 'x', kIac, kSe, 'o', 'k'}), "ok"},
      {"UnfinishedCommandAtTheEnd", Bytes({'a', kIac}), "a"},
      {"UnfinishedSubnegotiationAtTheEnd", Bytes({'a', kIac, kSb, kWindowSize, 'b', 'c'}), "a"},
  };
  return cases;
}

TEST(TelnetFilter, TakesOutEveryCommandAndSubnegotiation) {
  for (const Case& c : Cases()) {
    TelnetFilter filter;
    EXPECT_EQ(filter.Take(c.received), c.data) << c.name;
  }
}

// The filter carries its state from one read to the next: every way of
// cutting the bytes into two reads, and one byte a read, gives the same data.
TEST(TelnetFilter, AnySplitOverReadsGivesTheSameData) {
  for (const Case& c : Cases()) {
    for (std::size_t cut = 0; cut <= c.received.size(); ++cut) {
      TelnetFilter filter;
      std::string data = filter.Take(c.received.substr(0, cut));
      data += filter.Take(c.received.substr(cut));
      EXPECT_EQ(data, c.data) << c.name << " cut at " << cut;
    }
    TelnetFilter filter;
    std::string data;
    for (char byte : c.received) data += filter.Take(std::string(1, byte));
    EXPECT_EQ(data, c.data) << c.name << " one byte a read";
  }
}

// A client that never ends its subnegotiation loses only what it sends in
// it; nothing of it is kept, and the data after its end comes through.
TEST(TelnetFilter, LongSubnegotiationIsSwallowedWhole) {
  TelnetFilter filter;
  EXPECT_EQ(filter.Take(Bytes({'a', kIac, kSb, kWindowSize})), "a");
  const std::string flood(1 << 20, 'x');
  for (int i = 0; i < 8; ++i) EXPECT_EQ(filter.Take(flood), "");
  EXPECT_EQ(filter.Take(Bytes({kIac, kSe, 'b'})), "b");
}

TEST(TelnetEscape, DoublesEveryByte255) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"plain", "plain"},
      {Bytes({255}), Bytes({255, 255})},
      {Bytes({'a', 255, 255, 'b', 254, 240}), Bytes({'a', 255, 255, 255, 255, 'b', 254, 240})},
  };
  for (const auto& [text, framed] : cases) EXPECT_EQ(TelnetEscape(text), framed);
  // Framed and then filtered, every byte value comes back as it was.
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  TelnetFilter filter;
  EXPECT_EQ(filter.Take(TelnetEscape(all)), all);
}

}  // namespace
