#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavro::backend {

// Which web pages may talk to the service. A browser names the page that asks in Origin; only
// the program's own pages (and origins given at start) are answered and granted CORS. A request
// without Origin comes from a program rather than a page, and passes.
class OriginPolicy {
 public:
  explicit OriginPolicy(std::vector<std::string> allowed) : allowed_(std::move(allowed)) {}

  // origin: the Origin header's value, empty when there is none.
  bool allows(std::string_view origin) const;
  // The CORS grant for an allowed origin: the origin itself; empty when none is due.
  std::string grant(std::string_view origin) const;

 private:
  std::vector<std::string> allowed_;
};

// The program's own pages: the app protocol's origin, and in a development build the
// development server's.
std::vector<std::string> own_origins();

// Whether text is an origin as browsers send it (scheme "://" host, an optional port, no path),
// so an option naming one can be checked at start.
bool is_origin(std::string_view text);

}  // namespace tavro::backend
