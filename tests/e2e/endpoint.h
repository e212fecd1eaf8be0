#pragma once

// One end of a connection the test holds: the caller's side of a line, a
// host's side of a relay, a pipe from a child. It keeps every byte read from
// it and shows them on a terminal emulator, so a test can look at what a
// real terminal would show.

#include <cstddef>
#include <string>
#include <string_view>

#include "e2e/io.h"
#include "e2e/vt_screen.h"

namespace e2e {

// The terminal an endpoint's bytes are shown on.
struct ScreenShape {
  bool utf8 = false;
  int rows = kRows;
  int cols = kCols;
};

// A descriptor the test holds, with what was read from it. The endpoint does
// not own the descriptor. A socket keeps its file status flags (a door may
// share its open file description) and is read and written without waiting
// in the call; any other descriptor is made non-blocking.
class Endpoint {
 public:
  // -1 is an endpoint with nothing behind it: at its end from the start.
  explicit Endpoint(int fd, ScreenShape shape = {});
  Endpoint(const Endpoint&) = delete;
  Endpoint& operator=(const Endpoint&) = delete;

  int Descriptor() const { return fd_; }
  const VtScreen& Screen() const { return screen_; }
  // Every byte read so far.
  const std::string& Received() const { return received_; }
  // True once a read found the end of the stream or the other side gone.
  bool AtEnd() const { return at_end_; }

  // Reads no further than `total` bytes in all (Received().size()), leaving
  // the rest unread; NoReadLimit() lifts it.
  void SetReadLimit(std::size_t total) { limit_ = total; }
  void NoReadLimit() { limit_ = std::string::npos; }
  bool AtReadLimit() const { return limit_ != std::string::npos && received_.size() >= limit_; }
  // True while a read may still find something.
  bool WantsReading() const { return !at_end_ && !AtReadLimit(); }

  // Reads what is there now, without waiting; returns the bytes read.
  std::string Drain();
  // Writes all of `bytes` after anything still queued, waiting for room up
  // to `timeout`; false when the far end is gone or the time ran out.
  bool WriteAll(std::string_view bytes, Millis timeout = kDefaultTimeout);

  // Bytes waiting to be written as the descriptor takes them (a relay).
  void Queue(std::string_view bytes) { outgoing_ += bytes; }
  std::size_t Queued() const { return outgoing_.size(); }
  // Writes what it can of the queue without waiting; a descriptor that no
  // longer takes bytes drops the rest.
  void FlushSome();

  // The owner closes the descriptor next: nothing more is read from it or
  // written to it, and it counts as at its end.
  void Detach();

 private:
  int fd_;
  bool socket_ = false;
  bool at_end_ = false;
  std::size_t limit_ = std::string::npos;
  std::string received_;
  std::string outgoing_;
  VtScreen screen_;
};

}  // namespace e2e
