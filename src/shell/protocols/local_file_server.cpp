#include "shell/protocols/local_file_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

#include "shell/protocols/mime.h"
#include "shell/protocols/percent.h"

namespace shell {

namespace {

constexpr std::size_t kMaxHeaderBytes = 16 * 1024;
constexpr int kIdleTimeoutMs = 30'000;
constexpr std::size_t kMaxConnections = 64;
// Only the app's own pages may read answers; never a wildcard.
constexpr const char* kAllowAppOrigin = "Access-Control-Allow-Origin: tavro://localhost\r\n";
constexpr const char* kRefusalPrefix = "asset protocol not configured to allow the path: ";

struct Request {
  std::string method;
  std::string target;
  std::string version;
  std::optional<std::string> range;
  bool keep_alive = true;
  bool has_body = false;
};

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string trim(std::string_view text) {
  std::size_t start = text.find_first_not_of(" \t");
  std::size_t end = text.find_last_not_of(" \t\r");
  return start == std::string_view::npos ? std::string() : std::string(text.substr(start, end - start + 1));
}

std::optional<Request> parse_request(const std::string& head) {
  Request request;
  std::size_t line_end = head.find("\r\n");
  std::string line = head.substr(0, line_end);
  std::size_t a = line.find(' ');
  std::size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
  if (b == std::string::npos) return std::nullopt;
  request.method = line.substr(0, a);
  request.target = line.substr(a + 1, b - a - 1);
  request.version = line.substr(b + 1);
  if (!request.version.starts_with("HTTP/1.")) return std::nullopt;
  request.keep_alive = request.version == "HTTP/1.1";

  std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    std::size_t end = head.find("\r\n", pos);
    if (end == std::string::npos) end = head.size();
    std::string header = head.substr(pos, end - pos);
    pos = end + 2;
    std::size_t colon = header.find(':');
    if (colon == std::string::npos) continue;
    std::string name = lower(trim(header.substr(0, colon)));
    std::string value = trim(header.substr(colon + 1));
    if (name == "range") request.range = value;
    if (name == "connection") {
      std::string v = lower(value);
      if (v.find("close") != std::string::npos) request.keep_alive = false;
      if (v.find("keep-alive") != std::string::npos) request.keep_alive = true;
    }
    if ((name == "content-length" && value != "0") || name == "transfer-encoding") request.has_body = true;
  }
  return request;
}

bool parse_u64(std::string_view text, std::uint64_t& out) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

struct ByteRange {
  std::uint64_t first = 0, last = 0;
};
enum class RangeResult { None, Satisfiable, Unsatisfiable };

// One "bytes=a-b", "bytes=a-" or "bytes=-n"; anything else is ignored and the whole file served.
RangeResult parse_range(const std::string& header, std::uint64_t size, ByteRange& out) {
  std::string value = trim(header);
  if (!value.starts_with("bytes=")) return RangeResult::None;
  std::string wanted = trim(value.substr(6));
  if (wanted.find(',') != std::string::npos) return RangeResult::None;
  std::size_t dash = wanted.find('-');
  if (dash == std::string::npos) return RangeResult::None;
  std::string_view from(wanted.data(), dash), to(wanted.data() + dash + 1, wanted.size() - dash - 1);
  std::uint64_t a = 0, b = 0;
  if (from.empty()) {
    if (!parse_u64(to, b)) return RangeResult::None;
    if (b == 0 || size == 0) return RangeResult::Unsatisfiable;
    out = {b >= size ? 0 : size - b, size - 1};
    return RangeResult::Satisfiable;
  }
  if (!parse_u64(from, a)) return RangeResult::None;
  if (to.empty()) {
    b = size == 0 ? 0 : size - 1;
  } else if (!parse_u64(to, b) || b < a) {
    return RangeResult::None;
  }
  if (a >= size) return RangeResult::Unsatisfiable;
  out = {a, std::min(b, size - 1)};
  return RangeResult::Satisfiable;
}

bool send_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 416: return "Range Not Satisfiable";
    default: return "Internal Server Error";
  }
}

}  // namespace

struct LocalFileServer::Impl {
  const PathScope& scope;
  std::string secret;
  int listen_fd = -1;
  int wake_fd = -1;
  std::uint16_t port = 0;
  std::atomic<bool> stopping{false};
  std::thread acceptor;

  struct Connection {
    int fd;
    std::thread thread;
    std::atomic<bool> done{false};
  };
  std::mutex mutex;
  std::list<Connection> connections;

  Impl(const PathScope& s, std::string key) : scope(s), secret(std::move(key)) {}

  ~Impl() {
    stopping = true;
    if (wake_fd >= 0) {
      std::uint64_t one = 1;
      [[maybe_unused]] auto n = ::write(wake_fd, &one, sizeof one);
    }
    if (acceptor.joinable()) acceptor.join();
    {
      std::lock_guard lock(mutex);
      for (Connection& c : connections) {
        if (c.fd >= 0) ::shutdown(c.fd, SHUT_RDWR);
      }
    }
    for (Connection& c : connections) {
      if (c.thread.joinable()) c.thread.join();
    }
    if (listen_fd >= 0) ::close(listen_fd);
    if (wake_fd >= 0) ::close(wake_fd);
  }

  void accept_loop() {
    while (!stopping) {
      pollfd fds[2] = {{listen_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (stopping || (fds[1].revents & POLLIN)) return;
      if (!(fds[0].revents & POLLIN)) continue;
      int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::lock_guard lock(mutex);
      connections.remove_if([](Connection& c) {
        if (!c.done) return false;
        c.thread.join();
        return true;
      });
      if (connections.size() >= kMaxConnections) {
        ::close(fd);
        continue;
      }
      Connection& c = connections.emplace_back();
      c.fd = fd;
      c.thread = std::thread([this, &c] {
        serve_connection(c.fd);
        std::lock_guard done_lock(mutex);
        ::close(c.fd);
        c.fd = -1;
        c.done = true;
      });
    }
  }

  void serve_connection(int fd) {
    std::string buffer;
    char chunk[4096];
    while (!stopping) {
      std::size_t head_end;
      while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
        if (buffer.size() > kMaxHeaderBytes) return;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kIdleTimeoutMs) <= 0) return;
        ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0) return;
        buffer.append(chunk, static_cast<std::size_t>(got));
      }
      std::string head = buffer.substr(0, head_end);
      buffer.erase(0, head_end + 4);
      auto request = parse_request(head);
      if (!request) {
        send_simple(fd, 400, "bad request", false);
        return;
      }
      bool keep = request->keep_alive && !request->has_body;
      if (!answer(fd, *request, keep) || !keep) return;
    }
  }

  bool send_simple(int fd, int status, const std::string& body, bool keep,
                   const std::string& extra_headers = "") {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) +
                       "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\n" + extra_headers + kAllowAppOrigin +
                       (keep ? "Connection: keep-alive\r\n" : "Connection: close\r\n") + "\r\n";
    return send_all(fd, head.data(), head.size()) && send_all(fd, body.data(), body.size());
  }

  bool answer(int fd, const Request& request, bool keep) {
    if (request.method == "OPTIONS") {
      // Preflight of the app's own fetches (a Range header makes one).
      return send_simple(fd, 204, "", keep,
                         "Access-Control-Allow-Methods: GET, HEAD\r\n"
                         "Access-Control-Allow-Headers: Range\r\nAccess-Control-Max-Age: 600\r\n");
    }
    if (request.method != "GET" && request.method != "HEAD") {
      return send_simple(fd, 405, "method not allowed", keep, "Allow: GET, HEAD\r\n");
    }
    std::string target = request.target.substr(0, request.target.find_first_of("?#"));
    if (!target.starts_with("/")) return send_simple(fd, 400, "bad request", keep);
    std::size_t slash = target.find('/', 1);
    std::string_view key = std::string_view(target).substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    if (slash == std::string::npos || !constant_time_equal(key, secret)) {
      return send_simple(fd, 403, "forbidden", keep);
    }
    std::string path;
    if (!percent_decode(std::string_view(target).substr(slash + 1), path) || path.find('\0') != std::string::npos) {
      return send_simple(fd, 400, "bad request", keep);
    }
    // is_allowed also refuses relative paths and any ".." component.
    if (!scope.is_allowed(path)) return send_simple(fd, 403, kRefusalPrefix + path, keep);

    int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
      int status = errno == EACCES ? 403 : (errno == ENOENT || errno == ENOTDIR) ? 404 : 500;
      return send_simple(fd, status, status == 404 ? "file not found" : "cannot read the file", keep);
    }
    struct stat info {};
    if (::fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(file);
      return send_simple(fd, 404, "file not found", keep);
    }
    std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
    ByteRange range{0, size == 0 ? 0 : size - 1};
    int status = 200;
    if (request.range) {
      switch (parse_range(*request.range, size, range)) {
        case RangeResult::Unsatisfiable:
          ::close(file);
          return send_simple(fd, 416, "range not satisfiable", keep,
                             "Content-Range: bytes */" + std::to_string(size) + "\r\n");
        case RangeResult::Satisfiable: status = 206; break;
        case RangeResult::None: break;
      }
    }
    std::uint64_t length = size == 0 ? 0 : range.last - range.first + 1;
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) +
                       "\r\nContent-Type: " + std::string(mime_type_for(path)) +
                       "\r\nContent-Length: " + std::to_string(length) + "\r\nAccept-Ranges: bytes\r\n" +
                       kAllowAppOrigin + "Cache-Control: no-cache\r\n";
    if (status == 206) {
      head += "Content-Range: bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" +
              std::to_string(size) + "\r\n";
    }
    head += keep ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    bool ok = send_all(fd, head.data(), head.size());
    if (ok && request.method == "GET") {
      static constexpr std::size_t kPiece = 64 * 1024;
      std::unique_ptr<char[]> piece(new char[kPiece]);
      std::uint64_t offset = range.first, left = length;
      while (ok && left > 0) {
        ssize_t got = ::pread(file, piece.get(), std::min<std::uint64_t>(kPiece, left), static_cast<off_t>(offset));
        if (got <= 0) {
          ok = false;
          break;
        }
        ok = send_all(fd, piece.get(), static_cast<std::size_t>(got));
        offset += static_cast<std::uint64_t>(got);
        left -= static_cast<std::uint64_t>(got);
      }
    }
    ::close(file);
    return ok;
  }
};

namespace {

Result<int> bind_loopback(std::uint16_t port, std::uint16_t& bound) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return make_error("cannot create the local-file socket");
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0) {
    int err = errno;
    ::close(fd);
    return make_error("cannot bind 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(err));
  }
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  bound = ntohs(address.sin_port);
  return fd;
}

}  // namespace

LocalFileServer::LocalFileServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
LocalFileServer::~LocalFileServer() = default;

Result<std::unique_ptr<LocalFileServer>> LocalFileServer::start(const PathScope& scope, std::uint16_t preferred_port,
                                                                std::string secret) {
  auto impl = std::make_unique<Impl>(scope, std::move(secret));
  auto fd = bind_loopback(preferred_port, impl->port);
  if (!fd && preferred_port != 0) fd = bind_loopback(0, impl->port);
  if (!fd) return fd.error();
  impl->listen_fd = fd.value();
  impl->wake_fd = ::eventfd(0, EFD_CLOEXEC);
  if (impl->wake_fd < 0) return make_error("cannot create the local-file server's wake-up");
  Impl* raw = impl.get();
  impl->acceptor = std::thread([raw] { raw->accept_loop(); });
  return std::unique_ptr<LocalFileServer>(new LocalFileServer(std::move(impl)));
}

Result<std::unique_ptr<LocalFileServer>> LocalFileServer::start_persistent(const PathScope& scope,
                                                                           const std::filesystem::path& file) {
  auto endpoint = load_or_create_endpoint(file);
  if (!endpoint) return endpoint.error();
  auto server = start(scope, endpoint.value().port, endpoint.value().secret);
  if (!server) return server.error();
  if (server.value()->port() != endpoint.value().port) {
    auto saved = save_endpoint(file, LocalFileEndpoint{server.value()->port(), endpoint.value().secret});
    if (!saved) return saved.error();
  }
  return server;
}

std::uint16_t LocalFileServer::port() const { return impl_->port; }
const std::string& LocalFileServer::secret() const { return impl_->secret; }
std::string LocalFileServer::base_url() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + "/" + impl_->secret + "/";
}

}  // namespace shell
