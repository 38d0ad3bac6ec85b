#pragma once
// The local-file protocol: a loopback-only HTTP endpoint that serves files of the local-file
// scope to this program's pages, at http://127.0.0.1:PORT/SECRET/<percent-encoded path>.
// (The web view cannot play media from a custom scheme, hence plain HTTP on loopback.)

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "shell/core/path_scope.h"
#include "shell/core/result.h"

namespace shell {

struct LocalFileEndpoint {
  std::uint16_t port = 0;
  std::string secret;  // 64 hex digits
};

// Reads the saved endpoint, or makes one with a fresh secret (port 0: pick one).
Result<LocalFileEndpoint> load_or_create_endpoint(const std::filesystem::path& file);
// Writes it with owner-only permissions.
Result<void> save_endpoint(const std::filesystem::path& file, const LocalFileEndpoint& endpoint);

class LocalFileServer {
 public:
  // Binds 127.0.0.1 at the preferred port, or at a free one when that is taken (or 0).
  static Result<std::unique_ptr<LocalFileServer>> start(const PathScope& scope, std::uint16_t preferred_port,
                                                        std::string secret);
  // Starts on the endpoint kept in `file`, saving it again when the port had to change.
  static Result<std::unique_ptr<LocalFileServer>> start_persistent(const PathScope& scope,
                                                                   const std::filesystem::path& file);
  ~LocalFileServer();
  LocalFileServer(const LocalFileServer&) = delete;
  LocalFileServer& operator=(const LocalFileServer&) = delete;

  std::uint16_t port() const;
  const std::string& secret() const;
  // "http://127.0.0.1:PORT/SECRET/"
  std::string base_url() const;

  struct Impl;

 private:
  explicit LocalFileServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace shell
