/*
 * Keeps routes in registration order and matches a request by method and by a regex match of its
 * whole decoded path. get wraps a body-less handler into the common Handler shape, and stream
 * stores an admission check in place of a handler.
 */
#include "http/router.h"

namespace tavro::backend {

void Router::get(const std::string& pattern, std::function<void(const Request&, Response&)> handler) {
  routes_.push_back(
      {"GET",
       std::regex(pattern),
       BodyUse::none,
       [handler = std::move(handler)](const Request& req, const RequestBody&, Response& res) { handler(req, res); },
       {}});
}

void Router::add(const std::string& method, const std::string& pattern, BodyUse body, Handler handler) {
  routes_.push_back({method, std::regex(pattern), body, std::move(handler), {}});
}

void Router::stream(const std::string& method, const std::string& pattern, Admit admit) {
  routes_.push_back({method, std::regex(pattern), BodyUse::streamed, {}, std::move(admit)});
}

const Router::Route* Router::find(Request& req) const {
  // HEAD is looked up as GET, so every GET route also answers HEAD.
  const std::string& method = req.method == "HEAD" ? std::string("GET") : req.method;
  for (const Route& route : routes_) {
    if (route.method != method) continue;
    std::smatch found;
    // regex_match must match the whole path, so "/rest/v1/songs/x" does not hit "/rest/v1/songs".
    if (std::regex_match(req.path, found, route.pattern)) {
      // matches is replaced only on a hit; when no route matches, it keeps whatever it held.
      req.matches.clear();
      for (const auto& group : found) req.matches.push_back(group.str());
      return &route;
    }
  }
  return nullptr;
}

}  // namespace tavro::backend
