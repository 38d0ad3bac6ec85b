#pragma once

#include <httplib.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace tavro::backend {

// Registers the routes with the HTTP server and keeps the GET ones: the HTTP layer refuses a
// request whose Range header it cannot parse before any route runs, and such a GET is answered
// here instead, the header left to the route (which ignores what is not a range it serves).
class Router {
 public:
  explicit Router(httplib::Server& server) : server_(server) {}
  httplib::Server& server() { return server_; }
  void get(const std::string& pattern, httplib::Server::Handler handler);
  // Runs the GET route matching req's path; false when none does.
  bool dispatch_get(const httplib::Request& req, httplib::Response& res) const;

 private:
  httplib::Server& server_;
  std::vector<std::pair<std::regex, httplib::Server::Handler>> gets_;
};

}  // namespace tavro::backend
