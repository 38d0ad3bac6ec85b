#pragma once
// Who is on the other end of a loopback TCP connection: the kernel's socket table names the
// user that owns the connecting socket (sock_diag over netlink).

#include <sys/types.h>

#include <optional>
#include <string>

namespace tavro::net {

enum class PeerErrorKind {
  not_inet,     // not a TCP connection over IPv4 or IPv6
  unavailable,  // the socket table could not be asked or did not answer
  not_found,    // the table holds no such socket: the peer is not on this machine, or has gone
};

struct PeerError {
  PeerErrorKind kind;
  std::string message;
};

// The owner's uid, or why it could not be told.
struct PeerOwner {
  std::optional<uid_t> uid;
  PeerError error{PeerErrorKind::not_found, ""};
};

// The owner of the peer socket of `connected_fd`, an accepted loopback connection.
PeerOwner loopback_peer_owner(int connected_fd);

}  // namespace tavro::net
