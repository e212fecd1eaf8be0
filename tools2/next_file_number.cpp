// NextFileNumber over the platform's numbered files.

#include "tools2/next_file_number.h"

#include <limits>

#include "platform/base/failure.h"

namespace door {
namespace {

inline constexpr std::int16_t kFirstFileNumber = 1;

}  // namespace

// Asks the platform for its first free file number.
std::int16_t NextFileNumber(WatchedState& door) {
  if (door.io.files.FreeFile() == 0) return kFirstFileNumber;
  int number = door.io.files.FreeFile();
  if (number > std::numeric_limits<std::int16_t>::max()) {
    platform::Fail("NextFileNumber: no free file number");
  }
  return static_cast<std::int16_t>(number);
}

}  // namespace door
