#include "http/routes.h"

#include "http/body.h"
#include "http/request.h"
#include "http/responses.h"

#include <nlohmann/json.hpp>

namespace tavro::backend {

using nlohmann::json;

namespace {

Failure permission_denied() {
  return Failure{401, "42501", "permission denied for table songs", "", ""};
}

// Everyone must be signed in to touch the catalogue; the error is answered otherwise.
std::optional<Identity> signed_in(const httplib::Request& req, Services& services,
                                  httplib::Response& res) {
  auto who = signed_in_caller(req, services);
  if (!who.ok()) {
    const Failure& f = who.failure();
    if (f.code == "no_token") {
      send_rest_error(res, permission_denied());
    } else if (f.code == "jwt_expired") {
      send_rest_error(res, {401, "PGRST303", "JWT expired", "", ""});
    } else if (f.code == "session_not_found") {
      send_rest_error(res, {401, "PGRST301", "JWT session has ended", "", ""});
    } else {
      send_rest_error(res, {401, "PGRST301", "JWSError JWSInvalidSignature", "", ""});
    }
    return std::nullopt;
  }
  return who.value();
}

bool schema_ok(const httplib::Request& req, httplib::Response& res) {
  for (const char* header : {"Accept-Profile", "Content-Profile"}) {
    if (req.has_header(header) && req.get_header_value(header) != "public") {
      send_rest_error(res, {406, "PGRST106", "The schema must be one of the following: public", "", ""});
      return false;
    }
  }
  return true;
}

std::string prefer_header(const httplib::Request& req) {
  std::string all;
  for (size_t i = 0; i < req.get_header_value_count("Prefer"); ++i) {
    all += req.get_header_value("Prefer", i);
    all += ',';
  }
  return all;
}

void unknown_table(const httplib::Request& req, httplib::Response& res) {
  const std::string name = req.matches.size() > 1 ? req.matches[1].str() : std::string();
  send_rest_error(res, {404, "PGRST205",
                        "Could not find the table 'public." + name + "' in the schema cache", "", ""});
}

}  // namespace

void add_rest_routes(Router& router, Services& services) {
  httplib::Server& server = router.server();
  router.get("/rest/v1/songs", [&services](const httplib::Request& req, httplib::Response& res) {
    if (!schema_ok(req, res)) return;
    const auto who = signed_in(req, services, res);
    if (!who) return;
    auto rows = services.songs.select(*who, query_params(req));
    if (!rows.ok()) {
      send_rest_error(res, rows.failure());
      return;
    }
    send_json(res, 200, rows.value());
    res.set_header("Content-Range", "*/*");
  });

  server.Post("/rest/v1/songs", [&services](const httplib::Request& req, httplib::Response& res,
                                            const httplib::ContentReader& reader) {
    std::string raw;
    const BodyRead read = read_body(reader, services.max_json_body, raw);
    if (!schema_ok(req, res)) return;
    if (read == BodyRead::too_large) {
      send_rest_error(res, {413, "PGRST413", "Request body is too large", "", ""});
      return;
    }
    if (read == BodyRead::failed) {
      send_rest_error(res, {400, "PGRST102", "Could not read the request body", "", ""});
      return;
    }
    const auto who = signed_in(req, services, res);
    if (!who) return;
    const json body = json::parse(raw, nullptr, false);
    if (body.is_discarded()) {
      send_rest_error(res, {400, "PGRST102", "Empty or invalid json", "", ""});
      return;
    }
    const std::string prefer = prefer_header(req);
    Songs::InsertOptions options;
    options.return_rows = prefer.find("return=representation") != std::string::npos;
    options.missing_default = prefer.find("missing=default") != std::string::npos;
    auto inserted = services.songs.insert(*who, body, query_params(req), options);
    if (!inserted.ok()) {
      send_rest_error(res, inserted.failure());
      return;
    }
    if (options.return_rows) {
      send_json(res, 201, inserted.value());
    } else {
      res.status = 201;
    }
  });

  // Rows are only added here: changing or removing them is not offered.
  const auto refuse_change = [&services](const httplib::Request&, httplib::Response& res,
                                          const httplib::ContentReader& reader) {
    std::string ignored;
    read_body(reader, services.max_json_body, ignored);
    send_rest_error(res, {403, "42501", "permission denied for table songs", "", ""});
  };
  server.Patch("/rest/v1/songs", refuse_change);
  server.Put("/rest/v1/songs", refuse_change);
  server.Delete("/rest/v1/songs", refuse_change);

  router.get(R"(/rest/v1/([^/]*))", unknown_table);
  server.Post(R"(/rest/v1/([^/]*))", [&services](const httplib::Request& req, httplib::Response& res,
                                                 const httplib::ContentReader& reader) {
    std::string ignored;
    read_body(reader, services.max_json_body, ignored);
    unknown_table(req, res);
  });
}

}  // namespace tavro::backend
