#include "http/server.h"

#include <sodium.h>
#include <sys/resource.h>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <thread>
#include <vector>

#include "http/local_peer.h"
#include "http/responses.h"
#include "http/routes.h"
#include "util/json_text.h"
#include "util/thread_priority.h"

namespace tavro::backend {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

constexpr const char* kAllowedHeaders =
    "apikey, authorization, x-client-info, content-type, prefer, range, range-unit, x-upsert, "
    "accept-profile, content-profile, x-supabase-api-version, x-retry-count, cache-control, "
    "x-metadata, accept, if-none-match, traceparent, tracestate, baggage";
constexpr const char* kExposedHeaders =
    "content-range, content-length, content-type, accept-ranges, etag, x-supabase-api-version";
// Room past the object cap for the form around an uploaded file.
constexpr uint64_t kFormAllowance = 64 * 1024;

bool is_public_object_read(const Request& req) {
  return (req.method == "GET" || req.method == "HEAD") && req.path.rfind("/storage/v1/object/public/", 0) == 0;
}

bool key_matches(const std::string& given, const std::string& expected) {
  return given.size() == expected.size() && sodium_memcmp(given.data(), expected.data(), expected.size()) == 0;
}

Response key_refusal(const std::string& message, const std::string& hint) {
  Response res;
  res.status = 401;
  res.set_content("{\"message\":" + json_string(message) + ",\"hint\":" + json_string(hint) + "}",
                  "application/json; charset=utf-8");
  return res;
}

// Sign-up and password sign-in spend most of their time hashing, and writes wait for the disk
// and the one writer: each gets workers of its own, so a flood of either queues behind itself
// and never in front of the reads.
Lane lane_of(const Request& req) {
  if (req.method == "GET" || req.method == "HEAD" || req.method == "OPTIONS") return Lane::general;
  if (req.method != "POST") return Lane::write;
  if (req.path == "/auth/v1/signup") return Lane::password;
  if (req.path == "/auth/v1/token" && req.param("grant_type") == "password") return Lane::password;
  return Lane::write;
}

void not_found(const Request& req, Response& res) {
  res.status = 404;
  res.set_content("{\"message\":\"no Route matched with those values\",\"path\":" + json_string(req.path) + "}",
                  "application/json; charset=utf-8");
}

}  // namespace

BackendServer::BackendServer(Services& services, ServerSettings settings)
    : services_(services),
      settings_(settings),
      io_(static_cast<int>(settings.io_threads)),
      acceptor_(asio::make_strand(io_)),
      accept_retry_(acceptor_.get_executor()) {
  add_auth_routes(router_, services_);
  add_rest_routes(router_, services_);
  add_storage_routes(router_, services_);
  max_connections_ = settings_.max_connections;
  if (max_connections_ == 0) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    // Room for the database, objects being read and written, and the workers' own files.
    const rlim_t reserve = 64 + 2 * (settings_.general_workers + settings_.write_workers + settings_.password_workers);
    max_connections_ = limit.rlim_cur > reserve + 16 ? static_cast<size_t>(limit.rlim_cur - reserve) : 16;
  }
}

BackendServer::~BackendServer() {
  stop();
  general_.reset();
  write_.reset();
  password_.reset();
}

uint64_t BackendServer::max_streamed_body() const { return services_.max_object_bytes + kFormAllowance; }

int BackendServer::bind(const std::string& host, int port) {
  boost::system::error_code ec;
  tcp::resolver resolver(io_);
  const auto found =
      resolver.resolve(host, std::to_string(port), tcp::resolver::passive | tcp::resolver::numeric_service, ec);
  if (ec) return -1;
  for (const auto& entry : found) {
    tcp::acceptor candidate(acceptor_.get_executor());
    candidate.open(entry.endpoint().protocol(), ec);
    if (ec) continue;
    // Address reuse only: SO_REUSEPORT would let a second instance share the port silently
    // instead of failing to start.
    candidate.set_option(tcp::acceptor::reuse_address(true), ec);
    candidate.bind(entry.endpoint(), ec);
    if (ec) continue;
    candidate.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) continue;
    acceptor_ = std::move(candidate);
    return acceptor_.local_endpoint().port();
  }
  return -1;
}

bool BackendServer::run() {
  if (!acceptor_.is_open()) return false;
  general_ = std::make_unique<WorkerPool<Job>>(
      settings_.general_workers, [](Job job) { job(); }, [] { name_this_thread("tavro-read"); });
  write_ = std::make_unique<WorkerPool<Job>>(
      settings_.write_workers, [](Job job) { job(); }, [] { name_this_thread("tavro-write"); });
  // Hashing is most of a core for each sign-in: it yields to the reads and writes, so a sign-in
  // flood slows sign-ins, not the library.
  password_ = std::make_unique<WorkerPool<Job>>(
      settings_.password_workers, [](Job job) { job(); },
      [] {
        name_this_thread("tavro-hash");
        lower_this_thread_below_requests();
      });
  accept();
  std::vector<std::thread> io_threads;
  for (size_t i = 1; i < settings_.io_threads; ++i) {
    io_threads.emplace_back([this] {
      name_this_thread("tavro-io");
      io_.run();
    });
  }
  io_.run();
  for (auto& t : io_threads) t.join();
  // Workers finish what they run; their answers go nowhere now.
  general_->stop();
  write_->stop();
  password_->stop();
  return true;
}

void BackendServer::stop() {
  asio::post(acceptor_.get_executor(), [this] {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
  });
  io_.stop();
}

void BackendServer::accept() {
  acceptor_.async_accept(asio::make_strand(io_), [this](const boost::system::error_code& ec, tcp::socket socket) {
    on_accept(ec, std::move(socket));
  });
}

void BackendServer::on_accept(const boost::system::error_code& ec, tcp::socket socket) {
  if (ec == asio::error::operation_aborted || !acceptor_.is_open()) return;
  if (ec) {
    // Out of descriptors: make room by dropping the longest-waiting idle client, and try again
    // a moment later if there was none.
    if (ec == asio::error::no_descriptors && evict_idle()) return accept();
    accept_retry_.expires_after(std::chrono::milliseconds(50));
    accept_retry_.async_wait([this](const boost::system::error_code& wait) {
      if (!wait) accept();
    });
    return;
  }
  size_t open = 0;
  {
    std::lock_guard<std::mutex> guard(connections_mutex_);
    open = connections_.size();
  }
  if (open >= max_connections_ && !evict_idle()) {
    boost::system::error_code ignored;
    socket.close(ignored);
    return accept();
  }
  if (!peer_is_this_user(socket.native_handle())) {
    boost::system::error_code ignored;
    socket.close(ignored);
    return accept();
  }
  auto executor = socket.get_executor();
  auto conn = std::make_shared<Connection>(std::move(socket), *this);
  {
    std::lock_guard<std::mutex> guard(connections_mutex_);
    connections_.emplace(conn.get(), conn);
  }
  asio::post(executor, [conn] { conn->start(); });
  accept();
}

bool BackendServer::evict_idle() {
  std::shared_ptr<Connection> oldest;
  {
    std::lock_guard<std::mutex> guard(connections_mutex_);
    for (auto& [raw, weak] : connections_) {
      auto conn = weak.lock();
      if (!conn || !conn->idle()) continue;
      if (!oldest || conn->last_activity() < oldest->last_activity()) oldest = conn;
    }
  }
  if (!oldest) return false;
  oldest->close_soon();
  return true;
}

void BackendServer::closed(Connection& conn) {
  std::lock_guard<std::mutex> guard(connections_mutex_);
  connections_.erase(&conn);
}

bool BackendServer::submit(Lane lane, Job job) {
  switch (lane) {
    case Lane::general:
      general_->submit(std::move(job));
      return true;
    case Lane::write:
      write_->submit(std::move(job));
      return true;
    case Lane::password:
      return password_->try_submit(std::move(job), settings_.password_queue);
  }
  return false;
}

std::optional<Response> BackendServer::check_origin(const Request& req) const {
  if (req.header_count("Origin") > 1 || !services_.origins.allows(req.header("Origin"))) {
    Response res;
    res.status = 403;
    res.set_content("{\"message\":\"Origin not allowed\",\"hint\":\"Only the program's own pages are answered.\"}",
                    "application/json; charset=utf-8");
    return res;
  }
  return std::nullopt;
}

std::string BackendServer::cors_grant(const Request& req) const {
  if (req.header_count("Origin") != 1) return "";
  return services_.origins.grant(req.header("Origin"));
}

std::optional<Response> BackendServer::check_key(const Request& req) const {
  // Public objects are read by the audio and image elements, which send no key.
  if (is_public_object_read(req)) return std::nullopt;
  std::string key = req.header("apikey");
  if (key.empty()) key = req.param("apikey");
  if (key.empty())
    return key_refusal("No API key found in request", "No `apikey` request header or url param was found.");
  if (!key_matches(key, services_.publishable_key)) {
    return key_refusal("Invalid API key", "Double check your publishable API key.");
  }
  return std::nullopt;
}

ConnectionHost::Plan BackendServer::plan(Request& req) {
  Plan plan;
  // A foreign page's request is refused at once, so it never waits for a worker.
  if (auto refused = check_origin(req)) {
    plan.answer = std::move(*refused);
    return plan;
  }
  if (req.method == "OPTIONS") {
    Response res;
    res.status = 204;
    res.set_header("Access-Control-Allow-Methods", "GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS");
    res.set_header("Access-Control-Allow-Headers", kAllowedHeaders);
    res.set_header("Access-Control-Max-Age", "86400");
    plan.answer = std::move(res);
    return plan;
  }
  if (auto refused = check_key(req)) {
    plan.answer = std::move(*refused);
    return plan;
  }
  plan.route = router_.find(req);
  if (!plan.route) {
    Response res;
    // Methods with no routes at all are not requests this service takes.
    const bool served_method = req.method == "GET" || req.method == "HEAD" || req.method == "POST" ||
                               req.method == "PUT" || req.method == "PATCH" || req.method == "DELETE";
    if (served_method) {
      not_found(req, res);
    } else {
      res.status = 400;
    }
    plan.answer = std::move(res);
    return plan;
  }
  plan.lane = lane_of(req);
  return plan;
}

void BackendServer::complete(const Request& req, Response& res) {
  // What every answer says, ahead of what its route set. The CORS grant names the asking
  // page, so caches keep answers apart by Origin.
  HeaderFields headers{
      {"Access-Control-Expose-Headers", kExposedHeaders},
      {"Vary", "Origin"},
      {"X-Supabase-Api-Version", "2024-01-01"},
  };
  if (const std::string grant = cors_grant(req); !grant.empty()) headers.emplace("Access-Control-Allow-Origin", grant);
  for (auto& field : res.headers) headers.emplace(field.first, std::move(field.second));
  res.headers = std::move(headers);
  if (res.status < 400 || !res.body.empty() || res.file) return;
  if (res.status == 404) {
    not_found(req, res);
  } else {
    res.set_content("{\"message\":\"request refused\",\"status\":" + std::to_string(res.status) + "}",
                    "application/json; charset=utf-8");
  }
}

}  // namespace tavro::backend
