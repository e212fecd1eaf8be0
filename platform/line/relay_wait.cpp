// The wait for a relaying host to pass the line's last output on.

#include "platform/line/relay_wait.h"

#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstddef>

#include "platform/line/line_device.h"

namespace platform {
namespace {

// The wait looks at the connection this often.
constexpr int kRelaySliceMs = 5;

// Bytes the connection on `socket` holds that its far end has not
// acknowledged, sent or still waiting to be sent; nothing when it cannot say.
std::optional<std::uint64_t> Outstanding(int socket) {
  int outstanding = 0;
  if (ioctl(socket, SIOCOUTQ, &outstanding) != 0 || outstanding < 0) return std::nullopt;
  return static_cast<std::uint64_t>(outstanding);
}

// True when the connection on `socket` holds no byte its far end has not
// acknowledged.
bool NothingOutstanding(int socket) { return Outstanding(socket) == std::uint64_t{0}; }

}  // namespace

std::optional<std::uint64_t> AckedBytes(int fd) {
  tcp_info info{};
  socklen_t size = sizeof info;
  if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
      size < offsetof(tcp_info, tcpi_bytes_received)) {
    return std::nullopt;
  }
  return info.tcpi_bytes_acked;
}

std::optional<std::uint64_t> RelayBaseline(int fd) {
  std::optional<std::uint64_t> acked = AckedBytes(fd);
  std::optional<std::uint64_t> outstanding = acked ? Outstanding(fd) : std::nullopt;
  if (!acked || !outstanding) return std::nullopt;
  return *acked + *outstanding;
}

// The quiet while is counted from the last growth of the acknowledged count,
// and never from before the line's last write, which the relay cannot have
// passed on earlier.
void WaitForRelay(int socket, std::uint64_t baseline, std::uint64_t written,
                  RelayClock::time_point last_write, RelayClock::time_point deadline) {
  if (written == 0) return;
  std::optional<std::uint64_t> seen;
  RelayClock::time_point grew = last_write;
  for (;;) {
    auto acked = AckedBytes(socket);
    if (!acked) return;
    auto now = RelayClock::now();
    if (seen && *acked != *seen) grew = now;
    seen = acked;
    bool all_taken =
        *acked >= baseline && *acked - baseline >= written && NothingOutstanding(socket);
    if ((all_taken && now - grew >= kRelayQuiet) || now >= deadline) return;
    pollfd entry{socket, POLLRDHUP, 0};
    if (poll(&entry, 1, MillisecondsUntil(deadline, kRelaySliceMs)) > 0) return;
  }
}

// Only the far end closing (a hang-up or an error) ends the poll early.
void LingerForRelay(int fd, RelayClock::time_point last_write, RelayClock::time_point deadline) {
  auto until = std::min(deadline, last_write + kRelayQuiet);
  while (RelayClock::now() < until) {
    pollfd entry{fd, 0, 0};
    int most = static_cast<int>(kRelayQuiet.count());
    if (poll(&entry, 1, MillisecondsUntil(until, most)) > 0) return;
  }
}

}  // namespace platform
