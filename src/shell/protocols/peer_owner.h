#pragma once
// Who is on the other end of a loopback TCP connection: the kernel's socket table names the
// user that owns the connecting socket (sock_diag over netlink).

#include <sys/types.h>

#include "shell/core/result.h"

namespace shell {

// The owner of the peer socket of `connected_fd`, an accepted IPv4 loopback connection.
Result<uid_t> loopback_peer_owner(int connected_fd);

}  // namespace shell
