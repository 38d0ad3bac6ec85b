#include "http/routes.h"

#include "http/body.h"
#include "http/request.h"
#include "http/responses.h"

#include <nlohmann/json.hpp>

namespace tavro::backend {

using nlohmann::json;

namespace {

// Reads the JSON body; on failure the error is already answered.
std::optional<json> json_body(const httplib::ContentReader& reader, const Services& services, httplib::Response& res) {
  std::string raw;
  switch (read_body(reader, services.max_json_body, raw)) {
    case BodyRead::ok:
      break;
    case BodyRead::too_large:
      send_auth_error(res, {413, "request_too_large", "Request body is too large", "", ""});
      return std::nullopt;
    case BodyRead::failed:
      send_auth_error(res, {400, "bad_json", "Could not read the request body", "", ""});
      return std::nullopt;
  }
  json body = json::parse(raw, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    send_auth_error(res, {400, "bad_json", "Could not parse request body as JSON", "", ""});
    return std::nullopt;
  }
  return body;
}

void answer(httplib::Response& res, const Result<json>& result) {
  if (!result.ok()) {
    send_auth_error(res, result.failure());
    return;
  }
  send_json(res, 200, result.value().dump(-1, ' ', false, json::error_handler_t::replace));
}

// A signed-in caller, or the error is already answered.
std::optional<Identity> caller(const httplib::Request& req, Services& services, httplib::Response& res) {
  auto who = signed_in_caller(req, services);
  if (!who.ok()) {
    Failure f = who.failure();
    if (f.code == "no_token") {
      send_auth_error(res, {401, "no_authorization", "This endpoint requires a valid Bearer token", "", ""});
      return std::nullopt;
    }
    if (f.code != "session_not_found") {
      f.status = 403;
      f.code = "bad_jwt";
    }
    send_auth_error(res, f);
    return std::nullopt;
  }
  return who.value();
}

}  // namespace

void add_auth_routes(Router& router, Services& services) {
  httplib::Server& server = router.server();
  server.Post("/auth/v1/signup",
              [&services](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
                const auto body = json_body(reader, services, res);
                if (body) answer(res, services.accounts.sign_up(*body, req.remote_addr));
              });

  server.Post("/auth/v1/token",
              [&services](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
                const auto body = json_body(reader, services, res);
                if (!body) return;
                const std::string grant = req.get_param_value("grant_type");
                if (grant == "password") {
                  answer(res, services.accounts.sign_in_with_password(*body, req.remote_addr));
                } else if (grant == "refresh_token") {
                  answer(res, services.accounts.refresh(*body));
                } else {
                  send_auth_error(res, {400, "validation_failed", "unsupported_grant_type", "", ""});
                }
              });

  server.Post("/auth/v1/logout",
              [&services](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
                std::string ignored;
                if (read_body(reader, services.max_json_body, ignored) == BodyRead::too_large) {
                  send_auth_error(res, {413, "request_too_large", "Request body is too large", "", ""});
                  return;
                }
                const auto who = caller(req, services, res);
                if (!who) return;
                if (auto failed = services.accounts.sign_out(*who, req.get_param_value("scope"))) {
                  send_auth_error(res, *failed);
                  return;
                }
                res.status = 204;
              });

  router.get("/auth/v1/user", [&services](const httplib::Request& req, httplib::Response& res) {
    const auto who = caller(req, services, res);
    if (who) answer(res, services.accounts.user(*who));
  });
}

}  // namespace tavro::backend
