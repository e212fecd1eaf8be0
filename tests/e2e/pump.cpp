// The test's byte mover (pump.h): one poll over every watched endpoint and
// child, reading what arrived, relaying between paired endpoints with a
// bounded backlog, and noticing children that ended.

#include "e2e/pump.h"

#include <poll.h>

#include <cerrno>

namespace e2e {
namespace {

// A relay reads no more while this much still waits for its partner to take
// it, so a partner that is not read cannot make the test's memory grow.
constexpr std::size_t kRelayBacklog = 1 << 16;

}  // namespace

Pump::Watched* Pump::Find(Endpoint& endpoint) {
  for (Watched& watched : endpoints_) {
    if (watched.endpoint == &endpoint) return &watched;
  }
  return nullptr;
}

void Pump::Watch(Endpoint& endpoint) {
  if (!Find(endpoint)) endpoints_.push_back({&endpoint, nullptr});
}

void Pump::Watch(ChildProcess& child) { children_.push_back(&child); }

void Pump::Relay(Endpoint& a, Endpoint& b) {
  Watch(a);
  Watch(b);
  Find(a)->relay_to = &b;
  Find(b)->relay_to = &a;
}

bool Pump::Readable(const Watched& watched) {
  return watched.endpoint->WantsReading() &&
         (!watched.relay_to || watched.relay_to->Queued() < kRelayBacklog);
}

void Pump::Once(Millis timeout) {
  std::vector<pollfd> fds;
  std::vector<Endpoint*> polled;
  std::vector<ChildProcess*> waited;
  for (const Watched& watched : endpoints_) {
    short events = 0;
    if (Readable(watched)) events |= POLLIN;
    if (watched.endpoint->Queued() > 0) events |= POLLOUT;
    if (events == 0) continue;
    fds.push_back({watched.endpoint->Descriptor(), events, 0});
    polled.push_back(watched.endpoint);
  }
  for (ChildProcess* child : children_) {
    if (!child->Running()) continue;
    fds.push_back({child->Pidfd(), POLLIN, 0});
    waited.push_back(child);
  }
  if (fds.empty()) return;
  if (poll(fds.data(), fds.size(), static_cast<int>(timeout.count())) < 0 && errno != EINTR) {
    SystemError("poll");
  }
  for (std::size_t i = 0; i < fds.size(); ++i) {
    if (fds[i].revents == 0) continue;
    if (i >= polled.size()) {
      waited[i - polled.size()]->Reap();
      continue;
    }
    Watched& watched = *Find(*polled[i]);
    if ((fds[i].revents & ~POLLOUT) != 0 && Readable(watched)) {
      std::string bytes = watched.endpoint->Drain();
      if (watched.relay_to) watched.relay_to->Queue(bytes);
    }
  }
  // Relayed bytes go out in the same pass they came in.
  for (const Watched& watched : endpoints_) watched.endpoint->FlushSome();
}

bool Pump::Settled() const {
  for (const ChildProcess* child : children_) {
    if (child->Running()) return false;
  }
  for (const Watched& watched : endpoints_) {
    if (watched.endpoint->Queued() > 0 || Readable(watched)) return false;
  }
  return true;
}

bool Pump::Until(const std::function<bool()>& done, Millis timeout) {
  Deadline deadline(timeout);
  for (;;) {
    if (done()) return true;
    if (Settled() || deadline.Passed()) return false;
    Once(deadline.Left());
  }
}

}  // namespace e2e
