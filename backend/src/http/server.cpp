#include "http/server.h"

#include <sodium.h>

#include "http/routes.h"
#include "util/json_text.h"

namespace tavro::backend {
namespace {

constexpr const char* kAllowedHeaders =
    "apikey, authorization, x-client-info, content-type, prefer, range, range-unit, x-upsert, "
    "accept-profile, content-profile, x-supabase-api-version, x-retry-count, cache-control, "
    "x-metadata, accept, if-none-match, traceparent, tracestate, baggage";
constexpr const char* kExposedHeaders =
    "content-range, content-length, content-type, accept-ranges, etag, x-supabase-api-version";

bool is_public_object_read(const httplib::Request& req) {
  return (req.method == "GET" || req.method == "HEAD") && req.path.rfind("/storage/v1/object/public/", 0) == 0;
}

bool key_matches(const std::string& given, const std::string& expected) {
  return given.size() == expected.size() && sodium_memcmp(given.data(), expected.data(), expected.size()) == 0;
}

void refuse_key(const httplib::Request& req, httplib::Response& res, const std::string& message,
                const std::string& hint) {
  res.status = 401;
  res.set_content("{\"message\":" + json_string(message) + ",\"hint\":" + json_string(hint) + "}",
                  "application/json; charset=utf-8");
  (void)req;
}

// Sign-up and password sign-in spend most of their time hashing, and writes wait for the disk
// and the one writer: each gets workers of its own, so a flood of either queues behind itself
// and never in front of the reads.
ConnectionLoop::Lane lane_of(const HeadSummary& head) {
  if (head.method == "GET" || head.method == "HEAD" || head.method == "OPTIONS") {
    return ConnectionLoop::Lane::general;
  }
  if (head.method != "POST") return ConnectionLoop::Lane::write;
  const std::string_view target = head.target;
  const size_t query = target.find('?');
  const std::string_view path = target.substr(0, query);
  if (path == "/auth/v1/signup") return ConnectionLoop::Lane::password;
  if (path == "/auth/v1/token" && query != std::string_view::npos &&
      target.find("grant_type=password", query) != std::string_view::npos) {
    return ConnectionLoop::Lane::password;
  }
  return ConnectionLoop::Lane::write;
}

}  // namespace

BackendServer::BackendServer(Services& services, ConnectionLoop::Settings settings)
    : services_(services),
      loop_(
          settings,
          // A foreign page's request is refused at once, so it never waits for a hashing worker.
          [this](const HeadSummary& head) {
            return head.origin_headers > 1 || !services_.origins.allows(head.origin) ? ConnectionLoop::Lane::general
                                                                                     : lane_of(head);
          },
          [this](httplib::Stream& stream, bool close, bool& closed) {
            return http_.process_request(stream, close, closed, nullptr);
          }) {
  loop_.set_grant([this](std::string_view origin) { return services_.origins.grant(origin); });
  // The CORS grant names the asking page, so caches keep answers apart by Origin.
  http_.set_default_headers({
      {"Access-Control-Expose-Headers", kExposedHeaders},
      {"Vary", "Origin"},
      {"X-Supabase-Api-Version", "2024-01-01"},
  });
  // What the answers advertise; the loop holds idle connections for as long.
  http_.set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(settings.idle_timeout).count());
  http_.set_keep_alive_max_count(settings.max_requests_per_connection);

  http_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (refuse_origin(req, res)) return httplib::Server::HandlerResponse::Handled;
    if (req.method == "OPTIONS") {
      res.status = 204;
      res.set_header("Access-Control-Allow-Methods", "GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS");
      res.set_header("Access-Control-Allow-Headers", kAllowedHeaders);
      res.set_header("Access-Control-Max-Age", "86400");
      return httplib::Server::HandlerResponse::Handled;
    }
    // Routes read the Range header themselves: the HTTP layer would cut every answer, error
    // bodies and JSON included, by the ranges it parsed.
    const_cast<httplib::Request&>(req).ranges.clear();
    return check_key(req, res);
  });

  http_.set_error_handler([this](const httplib::Request& req, httplib::Response& res) {
    // A 416 with nothing written is the HTTP layer refusing a Range header it could not parse,
    // before any route ran: a GET is answered as if it had come without that refusal.
    if (res.status == 416 && res.body.empty() && !res.content_provider_ &&
        (req.method == "GET" || req.method == "HEAD") && req.has_header("Range")) {
      const_cast<httplib::Request&>(req).ranges.clear();
      res.status = 200;
      if (refuse_origin(req, res)) return;
      if (check_key(req, res) == httplib::Server::HandlerResponse::Handled) return;
      if (router_.dispatch_get(req, res)) return;
      res.status = 404;
    }
    if (!res.body.empty()) return;
    if (res.status == 404) {
      res.set_content("{\"message\":\"no Route matched with those values\",\"path\":" + json_string(req.path) + "}",
                      "application/json; charset=utf-8");
    } else {
      res.set_content("{\"message\":\"request refused\",\"status\":" + std::to_string(res.status) + "}",
                      "application/json; charset=utf-8");
    }
  });
  http_.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    res.status = 500;
    res.set_content("{\"message\":\"internal error\"}", "application/json; charset=utf-8");
  });

  add_auth_routes(router_, services_);
  add_rest_routes(router_, services_);
  add_storage_routes(router_, services_);

  // Without a reader of its own, a body sent to no route would be read whole into memory.
  const auto no_route = [](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader&) {
    res.status = 404;
    res.set_content("{\"message\":\"no Route matched with those values\",\"path\":" + json_string(req.path) + "}",
                    "application/json; charset=utf-8");
  };
  http_.Post(".*", no_route);
  http_.Put(".*", no_route);
  http_.Patch(".*", no_route);
  http_.Delete(".*", no_route);
}

bool BackendServer::refuse_origin(const httplib::Request& req, httplib::Response& res) {
  const std::string origin = req.get_header_value("Origin");
  if (req.get_header_value_count("Origin") > 1 || !services_.origins.allows(origin)) {
    res.status = 403;
    res.set_content("{\"message\":\"Origin not allowed\",\"hint\":\"Only the program's own pages are answered.\"}",
                    "application/json; charset=utf-8");
    return true;
  }
  if (const std::string grant = services_.origins.grant(origin); !grant.empty()) {
    res.set_header("Access-Control-Allow-Origin", grant);
  }
  return false;
}

httplib::Server::HandlerResponse BackendServer::check_key(const httplib::Request& req, httplib::Response& res) {
  // Public objects are read by the audio and image elements, which send no key.
  if (is_public_object_read(req)) return httplib::Server::HandlerResponse::Unhandled;
  std::string key = req.get_header_value("apikey");
  if (key.empty()) key = req.get_param_value("apikey");
  if (key.empty()) {
    refuse_key(req, res, "No API key found in request", "No `apikey` request header or url param was found.");
    return httplib::Server::HandlerResponse::Handled;
  }
  if (!key_matches(key, services_.publishable_key)) {
    refuse_key(req, res, "Invalid API key", "Double check your publishable API key.");
    return httplib::Server::HandlerResponse::Handled;
  }
  return httplib::Server::HandlerResponse::Unhandled;
}

int BackendServer::bind(const std::string& host, int port) { return loop_.bind(host, port); }

bool BackendServer::run() {
  http_.set_serving(true);
  const bool ran = loop_.run();
  http_.set_serving(false);
  return ran;
}

void BackendServer::stop() {
  http_.set_serving(false);
  loop_.stop();
}

}  // namespace tavro::backend
