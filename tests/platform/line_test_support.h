#pragma once

// Small pieces shared by the tests of the line over ptys and over sockets.

#include <chrono>
#include <string>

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

}  // namespace line_test
