// NextFileNumber: the smallest file number not open.

#include <gtest/gtest.h>

#include "fakes/fake_platform.h"
#include "tools2/next_file_number.h"

namespace {

TEST(NextFileNumber, GivesTheSmallestNumberNotOpen) {
  fakes::FakeWorld world;
  EXPECT_EQ(door::NextFileNumber(world.door), 1);

  world.dir.Write("A.DAT", "a\r\n");
  world.files.OpenForInput("A.DAT", 1);
  // Number 3 is taken before 2 to leave a gap: the answer must be 2, not 4, one past the highest.
  // Once 2 is open as well, 4 is next.
  world.files.OpenForInput("A.DAT", 3);
  EXPECT_EQ(door::NextFileNumber(world.door), 2);
  world.files.OpenForInput("A.DAT", 2);
  EXPECT_EQ(door::NextFileNumber(world.door), 4);
}

}  // namespace
