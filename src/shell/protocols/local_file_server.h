#pragma once
// The local-file protocol: a loopback-only HTTP endpoint that serves files of the local-file
// scope to this program's pages, at http://127.0.0.1:PORT/SECRET/<percent-encoded path>.
// (The web view cannot play media from a custom scheme, hence plain HTTP on loopback.)
// Port and secret are new at every start; only connections from this program's own user
// are answered; one thread serves every connection, so idle ones cost a socket, not a thread.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "shell/core/path_scope.h"
#include "shell/core/result.h"

namespace shell {

struct LocalFileLimits {
  // For a whole request head to arrive, counted from the connection's start or from the end
  // of its previous answer; a connection that lets it pass is closed.
  std::chrono::milliseconds request_timeout{15'000};
  // Without any progress while an answer is being sent.
  std::chrono::milliseconds send_timeout{30'000};
  // Open connections; beyond it the one that has waited longest for a request makes room.
  std::size_t max_connections = 512;
};

class LocalFileServer {
 public:
  // Binds a free port of 127.0.0.1 with a fresh secret.
  static Result<std::unique_ptr<LocalFileServer>> start(const PathScope& scope, LocalFileLimits limits = {});
  ~LocalFileServer();
  LocalFileServer(const LocalFileServer&) = delete;
  LocalFileServer& operator=(const LocalFileServer&) = delete;

  std::uint16_t port() const;
  const std::string& secret() const;  // 64 hex digits
  // "http://127.0.0.1:PORT/SECRET/"
  std::string base_url() const;

  struct Impl;

 private:
  explicit LocalFileServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace shell
