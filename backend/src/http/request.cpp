/*
 * Reads what routes need from a parsed Request: headers by case-insensitive name and position, the
 * decoded query parameters, and the caller behind an Authorization bearer token. signed_in_caller
 * refuses a missing token or the publishable key itself before handing the token to the accounts
 * service.
 */
#include "http/request.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "util/ascii.h"

namespace tavro::backend {
namespace {

// The token after "Bearer ", or "" when there is none.
std::string bearer_token(const Request& req) {
  const std::string value = req.header("Authorization");
  // Only the exact spellings "Bearer " and "bearer " are accepted. The size check needs at least
  // one character after the space, but trimming can still leave an empty token.
  if (value.size() > 7 && (value.compare(0, 7, "Bearer ") == 0 || value.compare(0, 7, "bearer ") == 0)) {
    return std::string(trim_ascii_space(std::string_view(value).substr(7)));
  }
  return {};
}

}  // namespace

bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
  // Compares case-blind, so "content-type" and "Content-Type" are the same key in HeaderFields.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
  });
}

std::string Request::header(const std::string& name) const { return header(name, 0); }

std::string Request::header(const std::string& name, size_t index) const {
  // A multimap keeps equal keys in insertion order, so index 1 is the second value inserted under
  // that name; an index past the last value gives "".
  auto [it, end] = headers.equal_range(name);
  for (size_t i = 0; it != end; ++it, ++i) {
    if (i == index) return it->second;
  }
  return {};
}

std::string Request::param(const std::string& name) const {
  const auto it = params.find(name);
  return it == params.end() ? std::string() : it->second;
}

QueryParams query_params(const Request& req) {
  QueryParams out;
  for (const auto& [k, v] : req.params) out.emplace(k, v);
  return out;
}

Result<Identity> signed_in_caller(const Request& req, Services& services) {
  const std::string token = bearer_token(req);
  // A token equal to the publishable key counts as no token, so both give the same "no_token"
  // failure.
  if (token.empty() || token == services.publishable_key) {
    return Failure{401, "no_token", "No signed-in user", "", ""};
  }
  return services.accounts.authenticate(token);
}

}  // namespace tavro::backend
