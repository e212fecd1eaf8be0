#pragma once

// One loop that moves bytes for a test: it reads every endpoint it watches as
// bytes arrive, relays between paired endpoints (what one reads is written
// to the other, both ways, as a host that bridges a pty to a socket does),
// and notices when a child process ends. Every wait has a deadline; nothing
// sleeps a fixed time.

#include <functional>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/endpoint.h"
#include "e2e/io.h"

namespace e2e {

class Pump {
 public:
  // Reads `endpoint` whenever it is readable. The pump does not own what it
  // watches; each must outlive the pump's use.
  void Watch(Endpoint& endpoint);
  // Reaps `child` once it has ended.
  void Watch(ChildProcess& child);
  // Watches both and relays between them: what is read from one (kept in
  // its own Received() and screen) is written to the other. End of stream
  // is not passed on: what a host does then is the test's to say.
  void Relay(Endpoint& a, Endpoint& b);

  // Reads and relays what is there now, or waits up to `timeout` for
  // something to read, room to relay into, or a child to end.
  void Once(Millis timeout);
  // Runs passes until `done` holds (true), or false at the deadline or once
  // nothing more can happen.
  bool Until(const std::function<bool()>& done, Millis timeout = kDefaultTimeout);
  // True when nothing more can happen: every child reaped, and every
  // endpoint at its end or at its read limit with nothing left to relay.
  bool Settled() const;

 private:
  struct Watched {
    Endpoint* endpoint;
    Endpoint* relay_to;  // nullptr: read only
  };
  Watched* Find(Endpoint& endpoint);
  // True when `watched` may be read this pass: a relay waits while its
  // partner still has much queued.
  static bool Readable(const Watched& watched);

  std::vector<Watched> endpoints_;
  std::vector<ChildProcess*> children_;
};

}  // namespace e2e
