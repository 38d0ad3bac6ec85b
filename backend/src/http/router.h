#pragma once

#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "http/body.h"
#include "http/request.h"
#include "http/response.h"

namespace tavro::backend {

// The routes by method and path pattern, first match wins. A route says how it takes its body:
// not at all, whole (up to the JSON cap) before its handler runs, or streamed to a sink that
// its admission check hands out once the head is in.
class Router {
 public:
  using Handler = std::function<void(const Request&, const RequestBody&, Response&)>;
  // Runs with the head only: answers (res.status set) or returns where the body goes.
  using Admit = std::function<std::shared_ptr<BodySink>(const Request&, Response&)>;
  enum class BodyUse { none, whole, streamed };

  struct Route {
    std::string method;
    std::regex pattern;
    BodyUse body = BodyUse::none;
    Handler handler;
    Admit admit;
  };

  // GET routes answer HEAD too.
  void get(const std::string& pattern, std::function<void(const Request&, Response&)> handler);
  void add(const std::string& method, const std::string& pattern, BodyUse body, Handler handler);
  void stream(const std::string& method, const std::string& pattern, Admit admit);

  // The route for req's method and path, its groups put in req.matches; null when none.
  const Route* find(Request& req) const;

 private:
  std::vector<Route> routes_;
};

}  // namespace tavro::backend
