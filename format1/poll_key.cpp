#include "format1/poll_key.h"

namespace door {

// Reads each keyboard once, the caller's byte taking precedence.
std::string PollKey(Door& door) {
  std::string key = door.io.console.ReadKey();
  // A keyboard that hands over an extended key in two reads gives the NUL
  // first; the key code follows on the next read (possibly nothing).
  if (key.size() == 1 && key.front() == kNul) key += door.io.console.ReadKey();
  if (door.io.line.ByteWaiting() != 0) {
    key.assign(1, static_cast<char>(door.io.line.ReadByte()));
  }
  return key;
}

}  // namespace door
