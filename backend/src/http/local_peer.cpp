/*
 * Accepts a peer only when its owning user id is known and equals this process's effective user
 * id.
 */
#include "http/local_peer.h"

#include <unistd.h>

#include "net/loopback_peer.h"

namespace tavro::backend {

bool peer_is_this_user(int connected_fd) {
  const auto owner = tavro::net::loopback_peer_owner(connected_fd);
  return owner.uid && *owner.uid == ::geteuid();
}

}  // namespace tavro::backend
