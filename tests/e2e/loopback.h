#pragma once

// A TCP connection over loopback, as a telnet host holds a caller's call:
// the end the host accepted and the caller's end.

#include <cstddef>
#include <string>

#include "e2e/io.h"

namespace e2e {

// Both ends are close-on-exec, so a door gets only what is handed to it on
// purpose.
struct LoopbackConnection {
  Fd host;
  Fd caller;
};

// Listens on 127.0.0.1 port 0, connects and accepts.
LoopbackConnection ConnectOverLoopback();

// Exactly `count` bytes from the socket `fd`, or fewer when the deadline
// passes or the stream ends first. Its file status flags stay as they are:
// a door may share its open file description.
std::string ReadFor(int fd, std::size_t count, Millis timeout = kDefaultTimeout);

}  // namespace e2e
