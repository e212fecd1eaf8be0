// The reader of lines and items over a file's bytes: line ends, the end of
// the text, the configuration's item rules, and what each item took.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/failure.h"
#include "platform/files/item_reader.h"

namespace {

using platform::ItemEnd;
using platform::ItemReader;
using platform::ItemSpan;
using platform::RunTimeFailure;
using namespace std::string_literals;

// Every line of `bytes`, read until the reader reports the end.
std::vector<std::string> AllLines(std::string bytes) {
  ItemReader reader(std::move(bytes));
  std::vector<std::string> lines;
  while (!reader.AtEnd()) lines.push_back(reader.ReadLine());
  return lines;
}

TEST(ItemReaderLines, LineEndsAndTheEndOfTheText) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  // CR LF counts as one line end, but a lone CR or LF is one too: in "a\r\r\nb" the first CR ends
  // "a" and the CR LF ends an empty line. NULs are dropped, and a Ctrl-Z ends the text even in
  // mid-line. A final line end adds no empty line, so "\r\n" is one line and an empty text is
  // none.
  const Case cases[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\n\r\nb", {"a", "", "b"}},
      {"a\r\r\nb", {"a", "", "b"}},
      {"no end", {"no end"}},
      {"x\0y\0\r\n"s, {"xy"}},
      {"\0\r\n"s, {""}},
      {"one\r\n\x1Atwo\r\n", {"one"}},
      {"one\x1A", {"one"}},
      {"on\x1A" "e\r\n", {"on"}},
      {"\x1A", {}},
      {"", {}},
      {"\r\n", {""}},
  };
  for (const auto& c : cases) EXPECT_EQ(AllLines(c.bytes), c.lines) << testing::PrintToString(c.bytes);
}

TEST(ItemReaderLines, ReadingPastTheEndFails) {
  ItemReader reader("only\r\n");
  EXPECT_EQ(reader.ReadLine(), "only");
  // The end is reported right after the last line end, so a loop on AtEnd never makes the failing
  // read below.
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_THROW(reader.ReadLine(), RunTimeFailure);
  ItemReader empty("");
  EXPECT_THROW(empty.ReadLine(), RunTimeFailure);
}

// Account, password and level as the gate reads its configuration file.
struct Config {
  std::string account;
  std::string password;
  std::int16_t level;
};

Config ReadConfig(std::string bytes) {
  // The three reads must keep this order, since each starts where the one before stopped. A
  // failure in any of them leaves through ReadConfig.
  ItemReader reader(std::move(bytes));
  Config config;
  config.account = reader.ReadText();
  config.password = reader.ReadText();
  config.level = reader.ReadInt16();
  return config;
}

TEST(ItemReaderItems, ConfigurationFileLayouts) {
  struct Case {
    std::string bytes;
    Config expected;
  };
  // Blanks around an unquoted item go and inner ones stay, while quotes keep commas and line ends.
  // A blank ends a number, so "2 0" is 2. Halves round to the even neighbour: 20.5 gives 20 and
  // 21.5 gives 22. Text that is no decimal number reads as 0, and so does an empty item closed by
  // a line end. Line feeds before an item are skipped.
  const Case cases[] = {
      {"1234,secret,20\r\n", {"1234", "secret", 20}},
      {"1234\r\nsecret\r\n20\r\n", {"1234", "secret", 20}},
      {"1234\nsecret\n20\n", {"1234", "secret", 20}},
      {"1234\rsecret\r20", {"1234", "secret", 20}},
      {"1234,secret\r\n20", {"1234", "secret", 20}},
      {"  12 34  ,\"a, b \r\nc\"  ,  20  \r\n", {"12 34", "a, b \r\nc", 20}},
      {"\t\"acct\",\"\",-5", {"acct", "", -5}},
      {"a,b,20.5\r\n", {"a", "b", 20}},
      {"a,b,21.5\r\n", {"a", "b", 22}},
      {"a,b,2 0\r\n", {"a", "b", 2}},
      {"a,b,x\r\n", {"a", "b", 0}},
      {"a,b,&H14\r\n", {"a", "b", 0}},
      {"a,b,&O24\r\n", {"a", "b", 0}},
      {"a,b,&24\r\n", {"a", "b", 0}},
      {"a,b,\r\n", {"a", "b", 0}},
      {"a,b,32767,more,items", {"a", "b", 32767}},
      {"a,b,-32768\x1A", {"a", "b", -32768}},
      {"\n\na\n\nb\n\n20", {"a", "b", 20}},
  };
  for (const auto& c : cases) {
    Config got = ReadConfig(c.bytes);
    EXPECT_EQ(got.account, c.expected.account) << testing::PrintToString(c.bytes);
    EXPECT_EQ(got.password, c.expected.password) << testing::PrintToString(c.bytes);
    EXPECT_EQ(got.level, c.expected.level) << testing::PrintToString(c.bytes);
  }
}

TEST(ItemReaderItems, BrokenConfigurationFilesFail) {
  // 40000, -32769 and 1E10 do not fit 16 bits. The others run out of items: blanks alone are not
  // an item, a Ctrl-Z hides the 20 behind it, and an unclosed quote takes the rest as the account.
  // Compare "a,b,\r\n" above, where the line end makes an empty item that reads as 0.
  const std::string cases[] = {
      "a,b,40000\r\n", "a,b,-32769", "a,b,1E10", "a,b\r\n", "a\r\nb\r\n", "a,b,", "a,b,   ",
      "a,b\x1A,20",    "", "\"a,b,20",
  };
  for (const auto& bytes : cases) {
    EXPECT_THROW(ReadConfig(bytes), RunTimeFailure) << testing::PrintToString(bytes);
  }
}

TEST(ItemReaderItems, WhatFollowsAQuotedItem) {
  // Blanks after a closing quote are skipped and no comma is needed before "two". The line end
  // after "three" is taken with it, so ReadLine starts at "four".
  ItemReader reader("\"one\"   two, \"three\"\r\nfour");
  EXPECT_EQ(reader.ReadText(), "one");
  EXPECT_EQ(reader.ReadText(), "two");
  EXPECT_EQ(reader.ReadText(), "three");
  EXPECT_EQ(reader.ReadLine(), "four");
  EXPECT_TRUE(reader.AtEnd());
}

TEST(ItemReaderItems, UnclosedQuoteRunsToTheEnd) {
  // The literal is split because a hex escape would otherwise take the "d" as a further digit.
  // Ctrl-Z ends the text even inside quotes.
  ItemReader reader("\"a,b\r\nc\x1A" "d");
  EXPECT_EQ(reader.ReadText(), "a,b\r\nc");
  EXPECT_TRUE(reader.AtEnd());
}

TEST(ItemReaderItems, ItemsAndLinesShareOnePosition) {
  ItemReader reader("x, 7 ,y\r\nrest of line\r\n");
  EXPECT_EQ(reader.ReadText(), "x");
  EXPECT_EQ(reader.ReadInt16(), 7);
  EXPECT_EQ(reader.ReadText(), "y");
  EXPECT_EQ(reader.ReadLine(), "rest of line");
  EXPECT_TRUE(reader.AtEnd());
}

// What an item took, as a judge of the file sees it: every byte consumed,
// the item as written, whether it was quoted, and what closed it.
TEST(ItemReaderItems, SpansSayWhatEachItemTook) {
  struct Case {
    std::string bytes;
    bool number;
    std::string consumed;
    // The item before its trailing blanks are cut: "12 34  " here, where ReadText alone returns
    // "12 34".
    std::string text;
    bool quoted;
    ItemEnd end;
    // What Rest gives afterwards; it stops before a Ctrl-Z, so "hidden" does not appear.
    std::string rest;
  };
  // Consumed includes the blanks and the separator, and joined to the rest it gives back the whole
  // text up to any Ctrl-Z. In "2 0" the blank is consumed but is not a separator, hence
  // kNoSeparator.
  const Case cases[] = {
      {"  12 34  ,next", false, "  12 34  ,", "12 34  ", false, ItemEnd::kComma, "next"},
      {"\"a, b\"  \r\nnext", false, "\"a, b\"  \r\n", "a, b", true, ItemEnd::kLineEnd, "next"},
      {"\"one\"two", false, "\"one\"", "one", true, ItemEnd::kNoSeparator, "two"},
      {"\"open", false, "\"open", "open", true, ItemEnd::kEndOfText, ""},
      {"\r\nnext", false, "\r\n", "", false, ItemEnd::kLineEnd, "next"},
      {"\n\nx\r", false, "\n\nx\r", "x", false, ItemEnd::kLineEnd, ""},
      {" 20 \r\nmore\x1A" "hidden", true, " 20 \r\n", "20", false, ItemEnd::kLineEnd, "more"},
      {"2 0", true, "2 ", "2", false, ItemEnd::kNoSeparator, "0"},
      {"secret99,x", true, "secret99,", "secret99", false, ItemEnd::kComma, "x"},
  };
  for (const Case& c : cases) {
    ItemReader reader(c.bytes);
    ItemSpan span;
    if (c.number) {
      reader.ReadInt16(&span);
    } else {
      reader.ReadText(&span);
    }
    std::string shown = testing::PrintToString(c.bytes);
    EXPECT_EQ(span.consumed, c.consumed) << shown;
    EXPECT_EQ(span.text, c.text) << shown;
    EXPECT_EQ(span.quoted, c.quoted) << shown;
    EXPECT_EQ(span.end, c.end) << shown;
    EXPECT_EQ(reader.Rest(), c.rest) << shown;
  }
}

// A number out of range still says what it took, for the report.
TEST(ItemReaderItems, ANumberOutOfRangeFailsAfterItsSpan) {
  ItemReader reader("40000\r\n");
  ItemSpan span;
  // The span has to be filled before the range check throws, or the two checks below would see
  // nothing of the item.
  EXPECT_THROW(reader.ReadInt16(&span), RunTimeFailure);
  EXPECT_EQ(span.text, "40000");
  EXPECT_EQ(span.end, ItemEnd::kLineEnd);
}

}  // namespace
