/*
 * Turns the shared loopback peer lookup into the shell's Result: a uid on success, otherwise an
 * error whose kind follows the lookup's failure kind.
 */
#include "shell/protocols/peer_owner.h"

#include "net/loopback_peer.h"

namespace shell {

Result<uid_t> loopback_peer_owner(int connected_fd) {
  auto owner = tavro::net::loopback_peer_owner(connected_fd);
  if (owner.uid) return *owner.uid;
  switch (owner.error.kind) {
    case tavro::net::PeerErrorKind::not_inet:
      return make_error(ErrorKind::invalid_argument, owner.error.message);
    case tavro::net::PeerErrorKind::unavailable:
      return make_error(ErrorKind::io, owner.error.message);
    case tavro::net::PeerErrorKind::not_found:
      break;
  }
  // not_found, and any kind the switch does not list, ends up here.
  return make_error(ErrorKind::not_found, owner.error.message);
}

}  // namespace shell
