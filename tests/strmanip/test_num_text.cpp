// NumText: a number's decimal text, with no leading blank for the sign.

#include "strmanip/num_text.h"

#include <gtest/gtest.h>

namespace {

TEST(NumText, DecimalWithoutASignBlank) {
  struct Case {
    std::int16_t n;
    const char* text;
  };
  for (const Case& c : {Case{0, "0"}, Case{7, "7"}, Case{-1, "-1"}, Case{32767, "32767"},
                        Case{-32768, "-32768"}}) {
    EXPECT_EQ(door::NumText(c.n), c.text);
  }
}

}  // namespace
