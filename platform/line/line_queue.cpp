// The caller's line's byte queues, which leave no copy of a byte behind.

#include "platform/line/line_queue.h"

#include <string.h>

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

// Taken bytes are dropped from storage once they are this many and at least
// half of it, so a long queue is moved rarely.
constexpr std::size_t kCompactAt = 4096;
// The smallest storage a queue takes, so a run of single bytes does not grow
// it again and again.
constexpr std::size_t kFirstCapacity = 256;

void Wipe(char* bytes, std::size_t count) {
  if (count > 0) explicit_bzero(bytes, count);
}

}  // namespace

ByteQueue::~ByteQueue() { Wipe(storage_.data(), storage_.size()); }

void ByteQueue::Append(std::string_view bytes) {
  if (bytes.empty()) return;
  MakeRoom(bytes.size());
  std::copy(bytes.begin(), bytes.end(), storage_.begin() + static_cast<std::ptrdiff_t>(tail_));
  tail_ += bytes.size();
}

void ByteQueue::Push(unsigned char byte) {
  if (tail_ == storage_.size()) MakeRoom(1);
  storage_[tail_++] = static_cast<char>(byte);
}

// Each taken byte is wiped at once, so an emptied queue holds nothing.
void ByteQueue::Consume(std::size_t count) {
  count = std::min(count, Size());
  Wipe(storage_.data() + head_, count);
  head_ += count;
  if (head_ == tail_) head_ = tail_ = 0;
}

std::uint8_t ByteQueue::Pop() {
  auto byte = static_cast<std::uint8_t>(storage_[head_]);
  Consume(1);
  return byte;
}

void ByteQueue::Clear() {
  Wipe(storage_.data(), storage_.size());
  head_ = tail_ = 0;
}

void ByteQueue::MakeRoom(std::size_t more) {
  if (storage_.size() - tail_ >= more) return;
  if (head_ >= kCompactAt && head_ * 2 >= tail_ && storage_.size() - Size() >= more) {
    MoveToFront();
    return;
  }
  // The old storage is wiped before it is given back, so growing leaves no
  // copy in freed memory.
  std::vector<char> grown(std::max({storage_.size() * 2, Size() + more, kFirstCapacity}));
  std::copy(storage_.begin() + static_cast<std::ptrdiff_t>(head_),
            storage_.begin() + static_cast<std::ptrdiff_t>(tail_), grown.begin());
  tail_ = Size();
  head_ = 0;
  Wipe(storage_.data(), storage_.size());
  storage_.swap(grown);
}

// The queued run moves down over the taken bytes; what it leaves at its old
// end is wiped.
void ByteQueue::MoveToFront() {
  std::size_t size = Size();
  std::memmove(storage_.data(), storage_.data() + head_, size);
  Wipe(storage_.data() + size, tail_ - size);
  head_ = 0;
  tail_ = size;
}

}  // namespace platform
