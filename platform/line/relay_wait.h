#pragma once

// Waiting, before the door lets go of a pseudo-terminal, for a host that
// relays it to the caller to pass on what the line wrote: some hosts stop
// relaying the moment the door ends, and shutting the caller's connection
// down ends the relay too, so the door's last screen would never arrive.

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
// TCP connection (a UNIX stream socket tells nothing of its far end: the
// line then lingers as it does without a kept socket).
std::optional<std::uint64_t> RelayBaseline(int fd);

// Waits until the relay has passed on `written` bytes over the caller's TCP
// connection on `socket`, whose RelayBaseline was `baseline` when the line
// began; the line last wrote at `last_write`. The pty itself tells nothing
// (its output queue always reads empty, and draining it does not wait for
// the host to read), the connection does: all is passed on once it has
// taken at least `written` more bytes (a relay adds bytes of its own, a CR
// before each LF, never fewer), nothing is left unacknowledged, and it has
// taken nothing more for kRelayQuiet. Ends also when the caller closes the
// connection or at `deadline`.
void WaitForRelay(int socket, std::uint64_t baseline, std::uint64_t written,
                  RelayClock::time_point last_write, RelayClock::time_point deadline);

// Where no connection tells, lingers until kRelayQuiet after `last_write` or
// `deadline`, whichever is first, or until the far end of the terminal `fd`
// closes it.
void LingerForRelay(int fd, RelayClock::time_point last_write, RelayClock::time_point deadline);

}  // namespace platform
