// A TCP connection over loopback as a telnet host holds a call (loopback.h),
// and reading a count of bytes from one end within a wait.

#include "e2e/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "e2e/endpoint.h"
#include "e2e/pump.h"

namespace e2e {

LoopbackConnection ConnectOverLoopback() {
  Fd listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (listener.get() < 0) SystemError("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  auto* raw = reinterpret_cast<sockaddr*>(&address);
  if (bind(listener.get(), raw, size) != 0 || listen(listener.get(), 1) != 0 ||
      getsockname(listener.get(), raw, &size) != 0) {
    SystemError("listen on loopback");
  }
  LoopbackConnection connection;
  connection.caller = Fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (connection.caller.get() < 0 || connect(connection.caller.get(), raw, size) != 0) {
    SystemError("connect");
  }
  connection.host = Fd(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
  if (connection.host.get() < 0) SystemError("accept");
  return connection;
}

std::string ReadFor(int fd, std::size_t count, Millis timeout) {
  Endpoint end(fd);
  end.SetReadLimit(count);
  Pump pump;
  pump.Watch(end);
  pump.Until([&] { return end.Received().size() >= count; }, timeout);
  return end.Received();
}

}  // namespace e2e
