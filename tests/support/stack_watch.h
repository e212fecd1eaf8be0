#pragma once

// A watch on the stack for secrets left behind: the code under test runs on
// a thread whose stack is memory of the watch's own, and once it is done all
// of that stack is looked through for the texts it watches for. A string of
// up to 15 characters lives inside the string object itself, on the stack of
// whoever holds it, where the heap watch (heap_watch.h) never sees it; so do
// temporaries, and registers the code saved. A text is looked for without
// its first character: a short string moved from keeps the rest of its text,
// only the first byte overwritten by the end mark.

#include <functional>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace test_support {

class StackWatch {
 public:
  // Watches for `texts`, whose bytes must outlive the watch.
  explicit StackWatch(std::initializer_list<std::string_view> texts);

  // Runs `work` to its end on a fresh stack and counts the copies of the
  // texts it left there; an exception it throws is thrown again here. The
  // program must run with LD_BIND_NOW=1, or this throws.
  void Run(const std::function<void()>& work);
  // Copies of the texts found on the stack of the last Run.
  int CopiesLeft() const { return copies_; }

 private:
  std::vector<std::string_view> texts_;
  int copies_ = 0;
};

}  // namespace test_support
