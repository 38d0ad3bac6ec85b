#include "http/request.h"

#include <string>

#include "util/ascii.h"

namespace tavro::backend {
namespace {

// The token after "Bearer ", or "" when there is none.
std::string bearer_token(const httplib::Request& req) {
  const std::string value = req.get_header_value("Authorization");
  if (value.size() > 7 && (value.compare(0, 7, "Bearer ") == 0 || value.compare(0, 7, "bearer ") == 0)) {
    return std::string(trim_ascii_space(std::string_view(value).substr(7)));
  }
  return {};
}

}  // namespace

QueryParams query_params(const httplib::Request& req) {
  QueryParams out;
  for (const auto& [k, v] : req.params) out.emplace(k, v);
  return out;
}

Result<Identity> signed_in_caller(const httplib::Request& req, Services& services) {
  const std::string token = bearer_token(req);
  if (token.empty() || token == services.publishable_key) {
    return Failure{401, "no_token", "No signed-in user", "", ""};
  }
  return services.accounts.authenticate(token);
}

}  // namespace tavro::backend
