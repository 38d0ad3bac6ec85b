#pragma once

#include <httplib.h>

#include <string>
#include <string_view>

#include "http/connection_loop.h"
#include "http/router.h"
#include "http/services.h"

namespace tavro::backend {

// The HTTP face of the service: CORS, the publishable key check, and the three APIs.
class BackendServer {
 public:
  explicit BackendServer(Services& services, ConnectionLoop::Settings settings = {});
  // Binds host:port (port 0 picks a free one); returns the bound port or -1.
  int bind(const std::string& host, int port);
  bool run();
  void stop();

 private:
  // The page-origin check, which grants CORS to the allowed; true when the request was refused.
  bool refuse_origin(const httplib::Request& req, httplib::Response& res);
  // The API key check; Handled when the request was refused.
  httplib::Server::HandlerResponse check_key(const httplib::Request& req, httplib::Response& res);

  // The routes and their answers are the HTTP library's; connections are the loop's.
  class Routes : public httplib::Server {
   public:
    using httplib::Server::process_request;
    // The library stops writing streamed bodies once it believes its listening socket closed.
    void set_serving(bool serving) { svr_sock_ = serving ? 0 : INVALID_SOCKET; }
  };
  Routes http_;
  Router router_{http_};
  Services& services_;
  ConnectionLoop loop_;
};

}  // namespace tavro::backend
