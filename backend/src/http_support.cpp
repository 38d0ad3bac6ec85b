/*
 * Holds the shared request and answer helpers for the routes. read_body gathers a body under a
 * byte cap. The send_* functions write JSON error bodies in the auth, REST and storage shapes.
 * bearer_token and query_params pull the caller's token and the query pairs out of a request.
 */
#include "http_support.h"

#include "text.h"

namespace tavro::backend {

// Appends to `out`, so the caller passes it empty. Past the cap it clears what was gathered and
// stops the reader: with cap 10 and 8 bytes held, a 3-byte piece gives too_large, which is
// reported ahead of an incomplete read.
BodyRead read_body(const httplib::ContentReader& reader, size_t cap, std::string& out) {
  bool too_large = false;
  const bool complete = reader([&](const char* data, size_t len) {
    if (out.size() + len > cap) {
      too_large = true;
      out.clear();
      return false;
    }
    out.append(data, len);
    return true;
  });
  if (too_large) return BodyRead::too_large;
  return complete ? BodyRead::ok : BodyRead::failed;
}

void send_json(httplib::Response& res, int status, const std::string& body) {
  res.status = status;
  res.set_content(body, "application/json; charset=utf-8");
}

void send_auth_error(httplib::Response& res, const Failure& failure) {
  std::string body = "{\"code\":" + json_string(failure.code) +
                     ",\"error_code\":" + json_string(failure.code) +
                     ",\"msg\":" + json_string(failure.message) +
                     ",\"message\":" + json_string(failure.message);
  // A weak_password failure also carries its details as the single reason in the list.
  if (failure.code == "weak_password") {
    body += ",\"weak_password\":{\"reasons\":[" + json_string(failure.details) + "]}";
  }
  body += "}";
  send_json(res, failure.status, body);
}

void send_rest_error(httplib::Response& res, const Failure& failure) {
  // An empty details or hint is sent as JSON null rather than "".
  const auto or_null = [](const std::string& s) { return s.empty() ? std::string("null") : json_string(s); };
  send_json(res, failure.status,
            "{\"code\":" + json_string(failure.code) + ",\"details\":" + or_null(failure.details) +
                ",\"hint\":" + or_null(failure.hint) + ",\"message\":" + json_string(failure.message) +
                "}");
}

void send_storage_error(httplib::Response& res, const Failure& failure) {
  // The status goes out as a JSON string, e.g. "404", not as a number.
  send_json(res, failure.status,
            "{\"statusCode\":" + json_string(std::to_string(failure.status)) +
                ",\"error\":" + json_string(failure.code) +
                ",\"message\":" + json_string(failure.message) + "}");
}

std::string bearer_token(const httplib::Request& req) {
  const std::string value = req.get_header_value("Authorization");
  // Only "Bearer " or "bearer " is accepted, with one space. A header that is exactly those seven
  // characters gives "", and the token is trimmed of surrounding spaces.
  if (value.size() > 7 && (value.compare(0, 7, "Bearer ") == 0 || value.compare(0, 7, "bearer ") == 0)) {
    return std::string(trim_ascii_space(std::string_view(value).substr(7)));
  }
  return {};
}

QueryParams query_params(const httplib::Request& req) {
  QueryParams out;
  for (const auto& [k, v] : req.params) out.emplace(k, v);
  return out;
}

}  // namespace tavro::backend
