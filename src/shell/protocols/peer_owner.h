#pragma once
// Who is on the other end of a loopback TCP connection, in the shell's error values; the
// socket-table lookup itself is net/loopback_peer, which the backend service shares.

#include <sys/types.h>

#include "shell/core/result.h"

namespace shell {

// The owner of the peer socket of `connected_fd`, an accepted loopback connection.
Result<uid_t> loopback_peer_owner(int connected_fd);

}  // namespace shell
