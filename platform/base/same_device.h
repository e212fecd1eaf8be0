#pragma once

// Whether two descriptors lead to one device or one file.

namespace platform {

// True when two descriptors lead to the same device (or the same file), so
// the console can tell that the operator's terminal is the caller's line.
bool SameDevice(int fd_a, int fd_b);

}  // namespace platform
