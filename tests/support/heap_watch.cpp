// The heap watch (heap_watch.h) and the operator new and delete that feed it.
// Its state is plain fixed storage, so that watching takes nothing from the
// heap it watches.

#include "support/heap_watch.h"

#include <malloc.h>
#include <string.h>

#include <array>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace test_support {
namespace {

struct Block {
  void* at = nullptr;
  std::size_t size = 0;
};

constexpr std::size_t kMaxBlocks = 1 << 16;
constexpr std::size_t kMaxNeedles = 8;

// The blocks taken while watching and not given back yet; beyond the table's
// room a block goes unrecorded, and is then only looked at when it is freed.
std::array<Block, kMaxBlocks> blocks;
std::size_t block_count = 0;
std::array<std::string_view, kMaxNeedles> needles;
std::size_t needle_count = 0;
bool watching = false;
int freed_with_a_needle = 0;

bool HoldsANeedle(const void* at, std::size_t size) {
  for (std::size_t i = 0; i < needle_count; ++i) {
    if (!needles[i].empty() && memmem(at, size, needles[i].data(), needles[i].size()) != nullptr) {
      return true;
    }
  }
  return false;
}

void Took(void* at, std::size_t size) {
  if (watching && block_count < kMaxBlocks) blocks[block_count++] = {at, size};
}

// A block about to go back: looked through while watching, and out of the
// table whenever it goes, so that the table never names freed memory.
void GivingBack(void* at) {
  if (at == nullptr) return;
  if (watching && HoldsANeedle(at, malloc_usable_size(at))) ++freed_with_a_needle;
  for (std::size_t i = block_count; i-- > 0;) {
    if (blocks[i].at != at) continue;
    blocks[i] = blocks[--block_count];
    return;
  }
}

void* Take(std::size_t size) {
  void* at = std::malloc(size == 0 ? 1 : size);
  if (at == nullptr) throw std::bad_alloc();
  Took(at, size);
  return at;
}

void* TakeOrNull(std::size_t size) noexcept {
  try {
    return Take(size);
  } catch (...) {
    return nullptr;
  }
}

void GiveBack(void* at) noexcept {
  GivingBack(at);
  std::free(at);
}

}  // namespace

HeapWatch::HeapWatch(std::initializer_list<std::string_view> texts) {
  // A text left out would go unwatched, and its test pass unseen.
  if (texts.size() > kMaxNeedles) std::abort();
  needle_count = 0;
  for (std::string_view text : texts) needles[needle_count++] = text;
  block_count = 0;
  freed_with_a_needle = 0;
  watching = true;
}

HeapWatch::~HeapWatch() {
  Stop();
  block_count = 0;
}

void HeapWatch::Stop() { watching = false; }

int HeapWatch::FreedWithANeedle() const { return freed_with_a_needle; }

int HeapWatch::HeldWithANeedle() const {
  int held = 0;
  for (std::size_t i = 0; i < block_count; ++i) {
    if (HoldsANeedle(blocks[i].at, blocks[i].size)) ++held;
  }
  return held;
}

}  // namespace test_support

// The program's own heap, watched as above. The aligned forms are left to the
// library: nothing the watching tests run takes aligned blocks.
void* operator new(std::size_t size) { return test_support::Take(size); }
void* operator new[](std::size_t size) { return test_support::Take(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return test_support::TakeOrNull(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return test_support::TakeOrNull(size);
}
void operator delete(void* at) noexcept { test_support::GiveBack(at); }
void operator delete[](void* at) noexcept { test_support::GiveBack(at); }
void operator delete(void* at, std::size_t) noexcept { test_support::GiveBack(at); }
void operator delete[](void* at, std::size_t) noexcept { test_support::GiveBack(at); }
void operator delete(void* at, const std::nothrow_t&) noexcept { test_support::GiveBack(at); }
void operator delete[](void* at, const std::nothrow_t&) noexcept { test_support::GiveBack(at); }
