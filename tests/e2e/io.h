#pragma once

// The small pieces every part of the end-to-end launcher stands on: time
// limits, a descriptor that closes itself, and writing all of a text with a
// deadline. Nothing here sleeps a fixed time.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace e2e {

using Millis = std::chrono::milliseconds;
inline constexpr Millis kDefaultTimeout{5000};

// A moment a wait must not pass.
class Deadline {
 public:
  explicit Deadline(Millis timeout) : at_(std::chrono::steady_clock::now() + timeout) {}
  // What is left of the wait, never less than zero.
  Millis Left() const;
  bool Passed() const { return Left().count() <= 0; }

 private:
  std::chrono::steady_clock::time_point at_;
};

// Ends a test whose own setup failed, naming the system call and errno.
[[noreturn]] void SystemError(const std::string& what);

// A descriptor closed when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Close(); }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept;
  int get() const { return fd_; }
  void Close();

 private:
  int fd_;
};

// True when `fd` is a socket.
bool IsSocket(int fd);

// Writes all of `bytes` to `fd`, waiting for room up to `timeout` in all;
// false when the far end is gone or the time ran out. A socket is written
// without SIGPIPE and without waiting in the call, whatever its file status
// flags (a door may share its open file description); any other descriptor
// must be non-blocking.
bool WriteAll(int fd, std::string_view bytes, Millis timeout = kDefaultTimeout);

// Types up to `count` keys ('1') into `fd` as fast as it takes them: true
// once it took none for `refused_for` (the far end stopped reading), false
// when all went in or the far end is gone. The same descriptor rules as
// WriteAll.
bool TypeUntilRefused(int fd, std::size_t count, Millis refused_for);

}  // namespace e2e
