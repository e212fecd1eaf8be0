#pragma once

// Where the caller's line of a node directory is: the dosdevices entries
// that name it, the socket kept for hanging up, and the plain-socket mark.

#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// Where COM<port> of a node directory leads: a path to open, or a connected
// socket the host handed down as an open descriptor (`inherited_fd` >= 0),
// which carries plain bytes instead of telnet framing when the node holds
// the plain-socket mark.
struct LineTarget {
  std::filesystem::path path;
  int inherited_fd = -1;
  bool plain_socket = false;
};

// The dosdevices entries for COM<port>: its line, and the socket a relaying
// host keeps for hanging the caller up.
std::string LineLinkName(int port);
std::string HangupLinkName(int port);
// The per-call mark (an empty file beside the line link) that says the
// socket on COM<port> carries plain bytes, with no telnet framing: a host
// that has taken the framing out itself (a passthru socket).
std::string PlainSocketMarkName(int port);

// The dosdevices entries for COM<port> of `node_dir` (any letter case),
// found with one look through the folder: the line's link, the hang-up
// socket's link and the plain-socket mark, each when it is there.
struct LineEntries {
  std::optional<std::filesystem::path> line, hang_up, plain;
};
LineEntries FindLineEntries(const std::filesystem::path& node_dir, int port);

// FindLineTarget and FindHangupSocket over entries already found.
LineTarget LineTargetOf(const LineEntries& entries, int port);
int HangupSocketOf(const LineEntries& entries);

// Resolves COM<port> (1-4) through dosdevices/com<port> of `node_dir`, names
// matched without regard to case, falling back to /dev/ttyS<port-1>. A link
// to a descriptor is taken as that descriptor only when it is a socket with
// a peer; any other is opened by its path like a device. The plain-socket
// mark counts as a regular file of that name (any case) in dosdevices, and
// only for a socket.
LineTarget FindLineTarget(const std::filesystem::path& node_dir, int port);

// The socket a relaying host keeps for hanging the caller up while the line
// itself is a terminal: dosdevices/com<port>-hangup (any case) leading to
// /proc/self/fd/N or /dev/fd/N, where N is a stream socket with a peer. -1
// when there is no such link or it names anything else.
int FindHangupSocket(const std::filesystem::path& node_dir, int port);

// True when `fd` is an open socket, and when it is one of the byte-stream
// type.
bool IsSocket(int fd);
bool IsStreamSocket(int fd);
// True when the socket `fd` has a peer. A caller's connection has one; a
// socket a host listens on has none, and shutting that one down would stop
// the host taking calls.
bool HasPeer(int fd);
// True when `fd` is a stream socket with a peer: the only kind of socket
// that can be a caller's connection.
bool IsConnectedStreamSocket(int fd);

}  // namespace platform
