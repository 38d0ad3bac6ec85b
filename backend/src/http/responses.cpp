/*
 * Renders a Failure as a JSON error body in one of three shapes, for the auth, REST and storage
 * APIs. Each goes through send_json, which sets the status and a UTF-8 JSON content type.
 */
#include "http/responses.h"

#include "util/json_text.h"

namespace tavro::backend {

void send_json(Response& res, int status, const std::string& body) {
  res.status = status;
  res.set_content(body, "application/json; charset=utf-8");
}

void send_auth_error(Response& res, const Failure& failure) {
  // The code and the message are each written twice, under "code" and "error_code" and under "msg"
  // and "message", holding the same value.
  std::string body = "{\"code\":" + json_string(failure.code) + ",\"error_code\":" + json_string(failure.code) +
                     ",\"msg\":" + json_string(failure.message) + ",\"message\":" + json_string(failure.message);
  if (failure.code == "weak_password") {
    // For weak_password, details becomes the only entry of reasons.
    body += ",\"weak_password\":{\"reasons\":[" + json_string(failure.details) + "]}";
  }
  body += "}";
  send_json(res, failure.status, body);
}

void send_rest_error(Response& res, const Failure& failure) {
  // An empty details or hint is sent as JSON null rather than as an empty string.
  const auto or_null = [](const std::string& s) { return s.empty() ? std::string("null") : json_string(s); };
  send_json(res, failure.status,
            "{\"code\":" + json_string(failure.code) + ",\"details\":" + or_null(failure.details) +
                ",\"hint\":" + or_null(failure.hint) + ",\"message\":" + json_string(failure.message) + "}");
}

void send_storage_error(Response& res, const Failure& failure) {
  send_json(res, failure.status,
            "{\"statusCode\":" + json_string(std::to_string(failure.status)) +
                ",\"error\":" + json_string(failure.code) + ",\"message\":" + json_string(failure.message) + "}");
}

}  // namespace tavro::backend
