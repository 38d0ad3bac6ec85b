#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "http/connection.h"
#include "http/router.h"
#include "http/services.h"
#include "http/settings.h"
#include "http/worker_pool.h"

namespace tavro::backend {

// The HTTP face of the service: CORS, the publishable key check, and the three APIs, served by
// Boost.Beast on Asio's I/O threads with the routes run on three sets of workers.
class BackendServer : public ConnectionHost {
 public:
  explicit BackendServer(Services& services, ServerSettings settings = {});
  ~BackendServer() override;
  BackendServer(const BackendServer&) = delete;
  BackendServer& operator=(const BackendServer&) = delete;

  // Binds host:port (port 0 picks a free one); returns the bound port or -1.
  int bind(const std::string& host, int port);
  // Serves until stop(); false when it could not start.
  bool run();
  void stop();

  const ServerSettings& settings() const override { return settings_; }
  uint64_t max_json_body() const override { return services_.max_json_body; }
  uint64_t max_streamed_body() const override;
  Plan plan(Request& req) override;
  void complete(const Request& req, Response& res) override;
  bool submit(Lane lane, std::function<void()> job) override;
  void closed(Connection& conn) override;
  std::string cors_grant(const Request& req) const override;

 private:
  using Job = std::function<void()>;
  void accept();
  void on_accept(const boost::system::error_code& ec, boost::asio::ip::tcp::socket socket);
  bool evict_idle();
  // The page-origin check; an answer when the request was refused.
  std::optional<Response> check_origin(const Request& req) const;
  // The API key check; an answer when the request was refused.
  std::optional<Response> check_key(const Request& req) const;

  Services& services_;
  ServerSettings settings_;
  Router router_;
  size_t max_connections_ = 0;
  // Declared before the I/O context: connections its handlers still hold leave the set as the
  // context goes.
  std::mutex connections_mutex_;
  std::unordered_map<Connection*, std::weak_ptr<Connection>> connections_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer accept_retry_;
  std::unique_ptr<WorkerPool<Job>> general_;
  std::unique_ptr<WorkerPool<Job>> write_;
  std::unique_ptr<WorkerPool<Job>> password_;
};

}  // namespace tavro::backend
