#pragma once

// Waiting, before the door lets go of a pseudo-terminal, for a host that
// relays it to the caller to pass on what the line wrote. Some hosts stop
// relaying the moment the door ends, and shutting the caller's connection
// down ends the relay too, so what the door wrote in its last moments would
// never reach the caller.
//
// What the door can know: nothing from the pseudo-terminal itself (its
// output queue always reads empty, draining it does not wait for the host to
// read, and its room shows only a backlog of kilobytes). Where the host
// leaves the caller's TCP connection open in the door, that connection's
// counters show what its far end has acknowledged and what is still on its
// way: the relay has passed everything on once the connection has taken at
// least as many bytes as the line wrote (a relay adds its own, a CR before
// each LF, never fewer), holds nothing unacknowledged, and has taken nothing
// more for a quiet while. Without such a connection nothing tells, and the
// door lingers that quiet while after its last write instead: also where the
// host keeps the caller on a socket that is no TCP connection (a UNIX stream
// socket), whose counters tell nothing of the far end.

#include <chrono>
#include <cstdint>
#include <optional>

namespace platform {

using RelayClock = std::chrono::steady_clock;

// How long a relay that takes nothing more counts as having passed all on.
inline constexpr std::chrono::milliseconds kRelayQuiet{200};

// Bytes of the TCP connection on `fd` that its far end has acknowledged, or
// nothing when it is no TCP connection.
std::optional<std::uint64_t> AckedBytes(int fd);

// What the host had given the TCP connection on `fd` so far: the bytes its
// far end acknowledged and those still queued to go. Taken when the line
// opens, so that what the host wrote before the door began, and what is
// still on its way then, never counts as the door's. Nothing when it is no
// TCP connection.
std::optional<std::uint64_t> RelayBaseline(int fd);

// Waits until the relay has passed on `written` bytes over the connection on
// `socket`, whose RelayBaseline was `baseline` when the line began; the line
// last wrote at `last_write`. Ends also when the caller closes the
// connection or at `deadline`.
void WaitForRelay(int socket, std::uint64_t baseline, std::uint64_t written,
                  RelayClock::time_point last_write, RelayClock::time_point deadline);

// Lingers until kRelayQuiet after `last_write` or `deadline`, whichever is
// first, or until the far end of the terminal `fd` closes it.
void LingerForRelay(int fd, RelayClock::time_point last_write, RelayClock::time_point deadline);

}  // namespace platform
