/*
 * Registers the auth endpoints for signup, token grants, logout and the current user. Each handler
 * first turns the raw body or the bearer token into a parsed JSON object or an identity. When that
 * fails, the handler has already answered the error itself and stops. Otherwise it hands the work
 * to the accounts service and writes the result as JSON or as an auth error.
 */
#include "http/routes.h"

#include "http/request.h"
#include "http/responses.h"

#include <nlohmann/json.hpp>

namespace tavro::backend {

using nlohmann::json;

namespace {

// Reads the JSON body; on failure the error is already answered.
std::optional<json> json_body(const RequestBody& raw, Response& res) {
  switch (raw.state) {
    case BodyRead::ok:
      break;
    case BodyRead::too_large:
      send_auth_error(res, {413, "request_too_large", "Request body is too large", "", ""});
      return std::nullopt;
    case BodyRead::failed:
      send_auth_error(res, {400, "bad_json", "Could not read the request body", "", ""});
      return std::nullopt;
  }
  // Parsing runs without exceptions, so malformed text yields a discarded value instead of
  // throwing; arrays and scalars are refused as well, because only an object is accepted.
  json body = json::parse(raw.text, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    send_auth_error(res, {400, "bad_json", "Could not parse request body as JSON", "", ""});
    return std::nullopt;
  }
  return body;
}

void answer(Response& res, const Result<json>& result) {
  if (!result.ok()) {
    send_auth_error(res, result.failure());
    return;
  }
  // The result is dumped without indentation, and invalid UTF-8 is replaced instead of throwing,
  // so an odd stored byte cannot turn a success into an exception.
  send_json(res, 200, result.value().dump(-1, ' ', false, json::error_handler_t::replace));
}

// A signed-in caller, or the error is already answered.
std::optional<Identity> caller(const Request& req, Services& services, Response& res) {
  auto who = signed_in_caller(req, services);
  if (!who.ok()) {
    Failure f = who.failure();
    // A missing token answers 401. session_not_found keeps its own status and code, and every
    // other failure is reported as 403 bad_jwt.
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
  constexpr auto whole = Router::BodyUse::whole;
  router.add("POST", "/auth/v1/signup", whole, [&services](const Request& req, const RequestBody& raw, Response& res) {
    const auto body = json_body(raw, res);
    if (body) answer(res, services.accounts.sign_up(*body, req.remote_addr));
  });

  router.add("POST", "/auth/v1/token", whole, [&services](const Request& req, const RequestBody& raw, Response& res) {
    const auto body = json_body(raw, res);
    if (!body) return;
    const std::string grant = req.param("grant_type");
    // Only the password and refresh_token grants are served. The body must be a JSON object even
    // before the grant is checked, so an unknown grant with a bad body gets the JSON error, not
    // unsupported_grant_type.
    if (grant == "password") {
      answer(res, services.accounts.sign_in_with_password(*body, req.remote_addr));
    } else if (grant == "refresh_token") {
      answer(res, services.accounts.refresh(*body));
    } else {
      send_auth_error(res, {400, "validation_failed", "unsupported_grant_type", "", ""});
    }
  });

  router.add("POST", "/auth/v1/logout", whole, [&services](const Request& req, const RequestBody& raw, Response& res) {
    // Logout ignores its body, but an oversized one is still refused with 413 before the token is
    // checked.
    if (raw.state == BodyRead::too_large) {
      send_auth_error(res, {413, "request_too_large", "Request body is too large", "", ""});
      return;
    }
    const auto who = caller(req, services, res);
    if (!who) return;
    // sign_out gives a value only on failure; an empty result answers 204 with no body.
    if (auto failed = services.accounts.sign_out(*who, req.param("scope"))) {
      send_auth_error(res, *failed);
      return;
    }
    res.status = 204;
  });

  router.get("/auth/v1/user", [&services](const Request& req, Response& res) {
    const auto who = caller(req, services, res);
    if (who) answer(res, services.accounts.user(*who));
  });
}

}  // namespace tavro::backend
