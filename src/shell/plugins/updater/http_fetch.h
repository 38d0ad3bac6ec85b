#pragma once
// Blocking HTTP GET for worker threads (one session per call).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "shell/core/result.h"

namespace shell::plugins::updater {

struct FetchHooks {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::size_t chunk_length)> chunk;
};

// Fails on any status but 200, beyond `max_bytes`, or when the final address (after
// redirects) fails `check_update_url`.
Result<std::string> http_get(const std::string& url, std::size_t max_bytes, bool allow_loopback_http,
                             const FetchHooks& hooks = {});

}  // namespace shell::plugins::updater
