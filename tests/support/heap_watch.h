#pragma once

// A watch on the heap for secrets left behind: while it is on, every block
// given back is looked through for the texts it watches for, and the blocks
// taken meanwhile are kept in a table so that those still held can be looked
// through at the end. heap_watch.cpp gives the program operator new and
// delete of its own for that; an executable may define them only once, so
// only the tests that look into freed memory link it.

#include <initializer_list>
#include <string_view>

namespace test_support {

// Watches the heap while it lives, for up to eight texts, whose bytes must
// outlive the watch. Watching allocates nothing; one watch at a time.
class HeapWatch {
 public:
  explicit HeapWatch(std::initializer_list<std::string_view> texts);
  ~HeapWatch();
  HeapWatch(const HeapWatch&) = delete;
  HeapWatch& operator=(const HeapWatch&) = delete;

  // Ends the watch early, so that what the test itself does next is not
  // looked at; the counts below stay readable.
  void Stop();
  // Blocks given back while watching that held one of the texts, in all of
  // their usable size: taken before the watch or during it.
  int FreedWithANeedle() const;
  // Blocks taken while watching and not given back yet that hold one of the
  // texts in the size they were asked for.
  int HeldWithANeedle() const;
};

}  // namespace test_support
