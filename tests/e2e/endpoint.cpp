// One end of a connection the test holds (endpoint.h): every read keeps its
// bytes and feeds them to the emulator, and queued output goes out as the
// descriptor takes it, never blocking the test.

#include "e2e/endpoint.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace e2e {
namespace {

constexpr std::size_t kReadChunk = 4096;

}  // namespace

Endpoint::Endpoint(int fd, ScreenShape shape)
    : fd_(fd), at_end_(fd < 0), screen_(shape.utf8, shape.rows, shape.cols) {
  if (fd_ < 0) return;
  socket_ = IsSocket(fd_);
  if (!socket_) fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

std::string Endpoint::Drain() {
  std::string got;
  char buffer[kReadChunk];
  while (WantsReading()) {
    std::size_t want = sizeof buffer;
    if (limit_ != std::string::npos) want = std::min(want, limit_ - received_.size());
    ssize_t n = socket_ ? recv(fd_, buffer, want, MSG_DONTWAIT) : read(fd_, buffer, want);
    if (n > 0) {
      std::string_view bytes(buffer, static_cast<std::size_t>(n));
      received_ += bytes;
      screen_.Feed(bytes);
      got += bytes;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // EAGAIN: nothing more now. EIO or 0: the other side is gone for good.
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) at_end_ = true;
    break;
  }
  return got;
}

bool Endpoint::WriteAll(std::string_view bytes, Millis timeout) {
  if (fd_ < 0) return false;
  std::string all = std::move(outgoing_);
  outgoing_.clear();
  all += bytes;
  return e2e::WriteAll(fd_, all, timeout);
}

void Endpoint::FlushSome() {
  if (fd_ < 0) outgoing_.clear();
  while (!outgoing_.empty()) {
    ssize_t n = socket_ ? send(fd_, outgoing_.data(), outgoing_.size(), MSG_NOSIGNAL | MSG_DONTWAIT)
                        : write(fd_, outgoing_.data(), outgoing_.size());
    if (n > 0) {
      outgoing_.erase(0, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    outgoing_.clear();
  }
}

void Endpoint::Detach() {
  fd_ = -1;
  at_end_ = true;
  outgoing_.clear();
}

}  // namespace e2e
