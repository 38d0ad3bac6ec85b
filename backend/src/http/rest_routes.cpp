/*
 * Registers the /rest/v1 routes for the songs table. GET reads rows through services.songs.select
 * and POST inserts through services.songs.insert, while PATCH, PUT and DELETE are refused and any
 * other table name gets a not-found answer. Handlers check the schema headers before the bearer
 * token and the token before the query or body, rendering every failure with send_rest_error. The
 * Range header picks the rows returned, and the Prefer headers pick counting and insert options.
 * The router takes the first match, so the songs routes are registered before the catch-all table
 * patterns.
 */
#include "http/routes.h"

#include "http/request.h"
#include "http/responses.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string_view>

namespace tavro::backend {

using nlohmann::json;

namespace {

Failure permission_denied() { return Failure{401, "42501", "permission denied for table songs", "", ""}; }

// Everyone must be signed in to touch the catalogue; the error is answered otherwise.
std::optional<Identity> signed_in(const Request& req, Services& services, Response& res) {
  // Each accounts failure maps to a REST code. No token reads as a table permission error, expired
  // and ended sessions get their own codes, and any other failure is reported as an invalid
  // signature.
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

bool schema_ok(const Request& req, Response& res) {
  for (const char* header : {"Accept-Profile", "Content-Profile"}) {
    // An absent profile header passes; a present one must say exactly "public".
    if (req.has_header(header) && req.header(header) != "public") {
      send_rest_error(res, {406, "PGRST106", "The schema must be one of the following: public", "", ""});
      return false;
    }
  }
  return true;
}

std::string prefer_header(const Request& req) {
  std::string all;
  // Every Prefer header is joined, comma-separated, into one text so an option is found whichever
  // header carries it; callers then search that text for substrings such as "count=exact".
  for (size_t i = 0; i < req.header_count("Prefer"); ++i) {
    all += req.header("Prefer", i);
    all += ',';
  }
  return all;
}

// The rows a "Range: first-last" header asks for (Range-Unit: items). Other forms are ignored,
// as the hosted service ignores them.
Status item_range(const std::string& header, RowWindow& window) {
  const size_t dash = header.find('-');
  // Each side of the dash is capped at 18 digits so std::stoll cannot overflow. An empty header, a
  // missing dash or a leading dash leaves the window untouched.
  if (header.empty() || dash == std::string::npos || dash == 0 || dash > 18 || header.size() - dash - 1 > 18) {
    return std::nullopt;
  }
  const auto digits = [](std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  const std::string_view first(header.data(), dash);
  const std::string_view last(header.data() + dash + 1, header.size() - dash - 1);
  if (!digits(first) || !digits(last)) return std::nullopt;
  // The offset is set before the end is examined, so "5-" returns with the window starting at row
  // 5 and no limit.
  window.offset = std::stoll(std::string(first));
  if (last.empty()) return std::nullopt;
  const int64_t end = std::stoll(std::string(last));
  // For "10-19" the limit becomes 10 rows; "19-10" is refused with 416.
  if (end < window.offset) {
    return Failure{416, "PGRST103", "Requested range not satisfiable",
                   "The last row of the range comes before its first", ""};
  }
  window.limit = end - window.offset + 1;
  return std::nullopt;
}

void unknown_table(const Request& req, Response& res) {
  // matches[1] is the table name captured by the catch-all pattern, which may be empty.
  const std::string name = req.matches.size() > 1 ? req.matches[1] : std::string();
  send_rest_error(res, {404, "PGRST205", "Could not find the table 'public." + name + "' in the schema cache", "", ""});
}

}  // namespace

void add_rest_routes(Router& router, Services& services) {
  constexpr auto whole = Router::BodyUse::whole;
  router.get("/rest/v1/songs", [&services](const Request& req, Response& res) {
    if (!schema_ok(req, res)) return;
    const auto who = signed_in(req, services, res);
    if (!who) return;
    RowWindow window;
    // count_total asks select for the total row count, which the Content-Range below reports in
    // place of "*".
    window.count_total = prefer_header(req).find("count=exact") != std::string::npos;
    if (auto refused = item_range(req.header("Range"), window)) {
      send_rest_error(res, *refused);
      return;
    }
    auto rows = services.songs.select(*who, query_params(req), window);
    if (!rows.ok()) {
      send_rest_error(res, rows.failure());
      return;
    }
    const SelectedRows& got = rows.value();
    // The answer is 206 only when select reports a total and fewer rows came back than that total;
    // when no total is reported, it is 200.
    const bool partial = got.total && got.rows < *got.total;
    send_json(res, partial ? 206 : 200, got.json);
    const std::string total = got.total ? std::to_string(*got.total) : "*";
    res.set_header("Content-Range", got.rows > 0 ? std::to_string(got.offset) + "-" +
                                                       std::to_string(got.offset + got.rows - 1) + "/" + total
                                                 : "*/" + total);
  });

  router.add("POST", "/rest/v1/songs", whole, [&services](const Request& req, const RequestBody& raw, Response& res) {
    // Failures are answered in a fixed order: wrong schema, then an oversized or unreadable body,
    // then a missing identity, then invalid JSON.
    const BodyRead read = raw.state;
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
    // The non-throwing parse returns a discarded value on bad input, including an empty body,
    // instead of raising.
    const json body = json::parse(raw.text, nullptr, false);
    if (body.is_discarded()) {
      send_rest_error(res, {400, "PGRST102", "Empty or invalid json", "", ""});
      return;
    }
    const std::string prefer = prefer_header(req);
    Songs::InsertOptions options;
    // Without return=representation, the 201 answer carries no body.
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
  const auto refuse_change = [](const Request&, const RequestBody&, Response& res) {
    // The refusal comes before any sign-in check, so every caller gets the same 403.
    send_rest_error(res, {403, "42501", "permission denied for table songs", "", ""});
  };
  for (const char* method : {"PATCH", "PUT", "DELETE"}) router.add(method, "/rest/v1/songs", whole, refuse_change);

  // These catch-alls stay after the songs routes: "/rest/v1/songs" matches them too, and the first
  // registered match wins.
  router.get(R"(/rest/v1/([^/]*))", unknown_table);
  router.add("POST", R"(/rest/v1/([^/]*))", whole,
             [](const Request& req, const RequestBody&, Response& res) { unknown_table(req, res); });
}

}  // namespace tavro::backend
