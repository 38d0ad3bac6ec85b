#include "http/router.h"

namespace tavro::backend {

void Router::get(const std::string& pattern, httplib::Server::Handler handler) {
  server_.Get(pattern, handler);
  gets_.emplace_back(std::regex(pattern), std::move(handler));
}

bool Router::dispatch_get(const httplib::Request& req, httplib::Response& res) const {
  // httplib hands handlers its own mutable request as const; the matches are filled in as its
  // router would.
  auto& live = const_cast<httplib::Request&>(req);
  for (const auto& [pattern, handler] : gets_) {
    if (std::regex_match(req.path, live.matches, pattern)) {
      handler(req, res);
      return true;
    }
  }
  return false;
}

}  // namespace tavro::backend
