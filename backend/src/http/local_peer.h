#pragma once

namespace tavro::backend {

// Whether the program on the other end of an accepted connection runs as this service's user.
// The service is per user: anyone else's program, or a peer whose owner cannot be told, is
// closed unanswered.
bool peer_is_this_user(int connected_fd);

}  // namespace tavro::backend
