#include "platform/line/line_queue.h"

#include <string.h>

#include <algorithm>

namespace platform {
namespace {

// Taken bytes are dropped from storage once they are this many and at least
// half of it, so a long queue is moved rarely.
constexpr std::size_t kCompactAt = 4096;

}  // namespace

void ByteQueue::Append(std::string_view bytes) { bytes_.append(bytes); }

void ByteQueue::Consume(std::size_t count) {
  head_ += std::min(count, Size());
  if (head_ == bytes_.size()) {
    Clear();
  } else if (head_ >= kCompactAt && head_ * 2 >= bytes_.size()) {
    bytes_.erase(0, head_);
    head_ = 0;
  }
}

std::uint8_t ByteQueue::Pop() {
  auto byte = static_cast<std::uint8_t>(bytes_[head_]);
  Consume(1);
  return byte;
}

// What the queue held is wiped as it goes: received bytes can be a password.
void ByteQueue::Clear() {
  explicit_bzero(bytes_.data(), bytes_.size());
  bytes_.clear();
  head_ = 0;
}

}  // namespace platform
