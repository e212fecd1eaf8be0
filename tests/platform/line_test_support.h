#pragma once

// Small pieces shared by the tests of the line over ptys and over sockets.

#include <poll.h>

#include <chrono>
#include <cstddef>
#include <string>

#include "platform/line/serial_line.h"

namespace line_test {

// A hang in the code under test ends the run instead of stalling it.
inline constexpr unsigned kGuardSeconds = 30;
inline constexpr int kWaitMs = 5000;
inline constexpr int kQuietMs = 100;

// Every byte value once, 0 to 255.
inline std::string AllByteValues() {
  std::string bytes;
  for (int c = 0; c < 256; ++c) bytes += static_cast<char>(c);
  return bytes;
}

inline double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// What the door reads from the line, up to `count` bytes within the wait.
inline std::string ReceiveOnLine(platform::SerialLine& line, std::size_t count) {
  std::string got;
  auto start = std::chrono::steady_clock::now();
  while (got.size() < count && SecondsSince(start) * 1000 < kWaitMs) {
    if (line.ByteWaiting()) {
      got += static_cast<char>(line.ReadByte());
      continue;
    }
    pollfd entry{line.Descriptor(), POLLIN, 0};
    if (entry.fd < 0 || poll(&entry, 1, kWaitMs) <= 0) break;
  }
  return got;
}

}  // namespace line_test
