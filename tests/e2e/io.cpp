// The launcher's small pieces (io.h): deadlines, descriptors that close
// themselves, and writes that give up at a deadline instead of blocking.

#include "e2e/io.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace e2e {

// Gives waits a fixed end and descriptors a single owner, and builds two polling writers on them.
// Left stops at zero because poll takes a negative timeout as no limit. Both writers test once
// whether they have a socket, then use send for it and plain write otherwise. WriteAll spends one
// deadline on the whole text, while TypeUntilRefused starts its wait afresh on each pass.
Millis Deadline::Left() const {
  auto left = std::chrono::duration_cast<Millis>(at_ - std::chrono::steady_clock::now());
  return left.count() > 0 ? left : Millis(0);
}

void SystemError(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

Fd& Fd::operator=(Fd&& other) noexcept {
  // Without this test, self-assignment would close the descriptor it should keep.
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void Fd::Close() {
  if (fd_ >= 0) close(fd_);
  // With -1 stored, a second Close, or the destructor after it, does nothing.
  fd_ = -1;
}

bool IsSocket(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode);
}

bool WriteAll(int fd, std::string_view bytes, Millis timeout) {
  if (fd < 0) return false;
  Deadline deadline(timeout);
  const bool socket = IsSocket(fd);
  while (!bytes.empty()) {
    ssize_t n = socket ? send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT)
                       : write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      // A partial write is normal: if 4 of 10 bytes go in, the next pass offers the other 6.
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // The deadline is looked at only when there is no room, so even a zero timeout gets one
    // attempt.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !deadline.Passed()) {
      pollfd entry{fd, POLLOUT, 0};
      poll(&entry, 1, static_cast<int>(deadline.Left().count()));
      continue;
    }
    return false;
  }
  return true;
}

bool TypeUntilRefused(int fd, std::size_t count, Millis refused_for) {
  const std::string keys(4096, '1');
  const bool socket = IsSocket(fd);
  while (count > 0) {
    pollfd entry{fd, POLLOUT, 0};
    // A far end that is gone makes poll return at once with an event, so the write below reports
    // it.
    if (poll(&entry, 1, static_cast<int>(refused_for.count())) == 0) return true;
    // A count of 5000 goes as 4096 and then 904 when each write is taken whole.
    std::size_t size = std::min(keys.size(), count);
    ssize_t n = socket ? send(fd, keys.data(), size, MSG_NOSIGNAL | MSG_DONTWAIT)
                       : write(fd, keys.data(), size);
    if (n > 0) count -= static_cast<std::size_t>(n);
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
  }
  return false;
}

}  // namespace e2e
