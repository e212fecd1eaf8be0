#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// A first-in first-out run of bytes that is taken from the front in pieces
// of any size (what a write accepted, one received byte) without moving the
// rest each time.
class ByteQueue {
 public:
  void Append(std::string_view bytes);
  void Push(unsigned char byte) { bytes_.push_back(static_cast<char>(byte)); }
  // The bytes not yet taken.
  std::string_view Front() const { return std::string_view(bytes_).substr(head_); }
  // Takes the first `count` bytes (at most all).
  void Consume(std::size_t count);
  // Takes and returns the first byte; the queue must not be empty.
  std::uint8_t Pop();
  std::size_t Size() const { return bytes_.size() - head_; }
  bool Empty() const { return Size() == 0; }
  void Clear();

 private:
  std::string bytes_;
  std::size_t head_ = 0;
};

}  // namespace platform
