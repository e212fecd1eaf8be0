#pragma once

// The byte queues of the caller's line: what waits to be written, and what
// was received and not yet read. Received bytes can be a password, so no copy
// of a byte outlives its place in the queue.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace platform {

// A first-in first-out run of bytes that is taken from the front in pieces
// of any size (what a write accepted, one received byte) without moving the
// rest each time. Every byte of its storage outside the queued run is zero:
// a byte is wiped as it is taken, the room a move or a growth leaves behind
// is wiped, and so is the whole storage when the queue is cleared or goes.
class ByteQueue {
 public:
  ByteQueue() = default;
  ~ByteQueue();
  ByteQueue(const ByteQueue&) = delete;
  ByteQueue& operator=(const ByteQueue&) = delete;

  void Append(std::string_view bytes);
  void Push(unsigned char byte);
  // The bytes not yet taken.
  std::string_view Front() const {
    return std::string_view(storage_.data() + head_, tail_ - head_);
  }
  // Takes the first `count` bytes (at most all).
  void Consume(std::size_t count);
  // Takes and returns the first byte; the queue must not be empty.
  std::uint8_t Pop();
  std::size_t Size() const { return tail_ - head_; }
  bool Empty() const { return head_ == tail_; }
  void Clear();

  // All the storage the queue holds, taken bytes and spare room included:
  // for tests that look for copies left behind.
  std::string_view Storage() const { return std::string_view(storage_.data(), storage_.size()); }

 private:
  // Makes room for `more` bytes after the queued run: by moving the run to
  // the front when enough was taken, else by growing the storage.
  void MakeRoom(std::size_t more);
  void MoveToFront();

  // Its size is the queue's capacity; the queued run is [head_, tail_).
  std::vector<char> storage_;
  std::size_t head_ = 0;
  std::size_t tail_ = 0;
};

}  // namespace platform
