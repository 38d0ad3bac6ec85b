#pragma once
// One running copy per user: the first copy holds a lock and listens on a socket beside it;
// a later copy asks the first to raise its window and leaves, before it touches any file the
// first one owns (local storage, the local-file endpoint).

#include <functional>
#include <memory>
#include <string>

#include "shell/core/result.h"

namespace shell {

class InstanceListener {
 public:
  virtual ~InstanceListener() = default;
};

struct InstanceClaim {
  // Set for the first copy: keeps the lock and the socket until it is dropped.
  std::unique_ptr<InstanceListener> listener;
  // Set for a later copy: the running one has been asked to raise its window.
  bool other_running = false;
};

// `dir` is created if missing. `on_raise` runs on the main loop whenever a later copy asks.
Result<InstanceClaim> claim_single_instance(const std::string& dir, std::function<void()> on_raise);

}  // namespace shell
