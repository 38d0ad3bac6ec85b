#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "domain/songs.h"
#include "http/services.h"
#include "http/url.h"
#include "util/failure.h"

namespace tavro::backend {

// Header names compare without regard to letter case.
struct CaseInsensitiveLess {
  bool operator()(const std::string& a, const std::string& b) const;
};
using HeaderFields = std::multimap<std::string, std::string, CaseInsensitiveLess>;

// One request as the routes see it: the head parsed, the path and query decoded.
struct Request {
  std::string method;
  std::string target;
  std::string path;   // decoded, without the query
  QueryPairs params;  // decoded
  HeaderFields headers;
  std::vector<std::string> matches;  // the route pattern's groups; [0] is the whole path
  std::string remote_addr;
  int version = 11;  // 10 or 11

  bool has_header(const std::string& name) const { return headers.count(name) > 0; }
  // The first value, or "".
  std::string header(const std::string& name) const;
  size_t header_count(const std::string& name) const { return headers.count(name); }
  std::string header(const std::string& name, size_t index) const;
  std::string param(const std::string& name) const;
};

QueryParams query_params(const Request& req);

// The signed-in user the request's bearer token speaks for: the one token check every API
// shares, each rendering the refusal in its own shape. Failure codes: "no_token" (none, or only
// the publishable key) and those of Accounts::authenticate.
Result<Identity> signed_in_caller(const Request& req, Services& services);

}  // namespace tavro::backend
