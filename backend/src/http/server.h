#pragma once

#include <httplib.h>

#include <string>

#include "http/router.h"
#include "http/services.h"

namespace tavro::backend {

// The HTTP face of the service: CORS, the publishable key check, and the three APIs.
class BackendServer {
 public:
  explicit BackendServer(Services& services);
  // Binds host:port (port 0 picks a free one); returns the bound port or -1.
  int bind(const std::string& host, int port);
  bool run();
  void stop();

 private:
  // The API key check; Handled when the request was refused.
  httplib::Server::HandlerResponse check_key(const httplib::Request& req, httplib::Response& res);

  httplib::Server http_;
  Router router_{http_};
  Services& services_;
};

}  // namespace tavro::backend
