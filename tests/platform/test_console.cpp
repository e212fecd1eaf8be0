// The local console: bell bytes in printed text ring the operator's display
// as the bell operation does, and drawing waits for a refresh.

#include "platform/console/console.h"

#include <gtest/gtest.h>

namespace {

// Counts what reaches the display.
class CountingDisplay : public platform::Display {
 public:
  void Draw(const platform::ScreenModel&) override { ++draws; }
  void Bell() override { ++bells; }
  int draws = 0;
  int bells = 0;
};

// A bell byte in printed text sounds on the operator's terminal as the bell
// operation does; drawing waits for Refresh.
TEST(Console, BellsReachTheDisplay) {
  platform::NoKeyboard keys;
  CountingDisplay display;
  platform::Console console(keys, &display);
  console.Print("a\a\ab", false);
  EXPECT_EQ(display.bells, 1) << "one ring for one text";
  EXPECT_EQ(console.Screen().BellCount(), 2);
  console.Print("no bell", true);
  console.Bell();
  EXPECT_EQ(display.bells, 2);
  EXPECT_EQ(display.draws, 0);
  console.Refresh();
  EXPECT_EQ(display.draws, 1);

  console.Detach();
  console.Print("\a", false);
  console.Refresh();
  EXPECT_EQ(display.bells, 2);
  EXPECT_EQ(display.draws, 1);
  EXPECT_EQ(console.Screen().BellCount(), 4);
}

// Printed a byte at a time, each bell byte is a ring of its own, as it is
// when each byte is printed on its own.
TEST(Console, PrintEachRingsForEveryBellByte) {
  platform::NoKeyboard keys;
  CountingDisplay display;
  platform::Console console(keys, &display);
  console.PrintEach("a\a\ab\a");
  EXPECT_EQ(display.bells, 3);
  EXPECT_EQ(console.Screen().BellCount(), 3);
  EXPECT_EQ(console.Screen().RowText(1), "ab");
  console.Detach();
  console.PrintEach("\a");
  EXPECT_EQ(display.bells, 3);
  EXPECT_EQ(console.Screen().BellCount(), 4);
}

}  // namespace
