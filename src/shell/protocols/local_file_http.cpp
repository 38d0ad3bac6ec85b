/*
 * Parses an HTTP/1.x request head and builds the local-file server's answer. A target must start
 * with the secret as its first segment, followed by a percent-encoded path that the scope allows.
 * The named regular file is opened and optionally narrowed by one byte range. The Answer carries
 * the response head and, for a GET with bytes to send, the open descriptor, offset and length of
 * the body. Keep-alive is decided from the request's version and headers, and is dropped whenever
 * the request has a body.
 */
#include "shell/protocols/local_file_http.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "shell/ipc/error_status.h"
#include "shell/protocols/mime.h"
#include "shell/protocols/percent.h"

namespace shell::local_file {

namespace {

// Only the app's own pages may read answers; never a wildcard.
constexpr const char* kAllowAppOrigin = "Access-Control-Allow-Origin: tavro://localhost\r\n";
constexpr const char* kRefusalPrefix = "asset protocol not configured to allow the path: ";

// Each char goes through unsigned char so tolower never sees a negative value.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string trim(std::string_view text) {
  std::size_t start = text.find_first_not_of(" \t");
  // Only the end also strips '\r', which removes a line's trailing CR. When start is npos the text
  // is all blanks, and the result is empty.
  std::size_t end = text.find_last_not_of(" \t\r");
  return start == std::string_view::npos ? std::string() : std::string(text.substr(start, end - start + 1));
}

// The whole text must be digits: "5x", "+5", "-5" and values too large for 64 bits are all
// rejected.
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
    // A zero-length suffix, or any suffix of an empty file, selects no bytes.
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
  // An end past the file is clamped, so "bytes=900-5000" on 1000 bytes gives 900..999.
  out = {a, std::min(b, size - 1)};
  return RangeResult::Satisfiable;
}

// Every byte is compared whatever the first difference, so the time taken depends only on the
// length.
bool constant_time_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Any status not listed is named "Internal Server Error".
const char* reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 416:
      return "Range Not Satisfiable";
    default:
      return "Internal Server Error";
  }
}

// The body is appended to the head text, so the whole reply is one string and no file is attached.
Answer simple(int status, const std::string& body, bool keep, const std::string& extra_headers = "") {
  Answer answer;
  answer.keep_alive = keep;
  answer.head = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) +
                "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\n" + extra_headers + kAllowAppOrigin +
                (keep ? "Connection: keep-alive\r\n" : "Connection: close\r\n") + "\r\n" + body;
  return answer;
}

}  // namespace

// The request line is split at its first two spaces into method, target and version, so a target
// cannot contain a space. Only "HTTP/1.1" starts as keep-alive.
std::optional<Request> parse_request(std::string_view head) {
  Request request;
  std::size_t line_end = head.find("\r\n");
  std::string line(head.substr(0, line_end));
  std::size_t a = line.find(' ');
  std::size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
  if (b == std::string::npos) return std::nullopt;
  request.method = line.substr(0, a);
  request.target = line.substr(a + 1, b - a - 1);
  request.version = line.substr(b + 1);
  if (!request.version.starts_with("HTTP/1.")) return std::nullopt;
  request.keep_alive = request.version == "HTTP/1.1";

  // A head with no CRLF has only a request line and no headers.
  std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    std::size_t end = head.find("\r\n", pos);
    if (end == std::string::npos) end = head.size();
    std::string_view header = head.substr(pos, end - pos);
    pos = end + 2;
    std::size_t colon = header.find(':');
    if (colon == std::string::npos) continue;
    std::string name = lower(trim(header.substr(0, colon)));
    std::string value = trim(header.substr(colon + 1));
    if (name == "range") request.range = value;
    if (name == "connection") {
      std::string v = lower(value);
      // Both words are checked, and keep-alive is checked last, so a value that contains both
      // keeps the connection open.
      if (v.find("close") != std::string::npos) request.keep_alive = false;
      if (v.find("keep-alive") != std::string::npos) request.keep_alive = true;
    }
    // Any Content-Length other than "0", or any Transfer-Encoding, counts as a body.
    if ((name == "content-length" && value != "0") || name == "transfer-encoding") request.has_body = true;
  }
  return request;
}

Answer answer(const std::optional<Request>& parsed, std::string_view secret, const PathScope& scope) {
  // An unparseable head gets 400 and always closes the connection.
  if (!parsed) return simple(400, "bad request", false);
  const Request& request = *parsed;
  // A body is never read, so the connection cannot carry another request after it.
  const bool keep = request.keep_alive && !request.has_body;
  if (request.method == "OPTIONS") {
    // Preflight of the app's own fetches (a Range header makes one).
    return simple(204, "", keep,
                  "Access-Control-Allow-Methods: GET, HEAD\r\n"
                  "Access-Control-Allow-Headers: Range\r\nAccess-Control-Max-Age: 600\r\n");
  }
  if (request.method != "GET" && request.method != "HEAD") {
    return simple(405, "method not allowed", keep, "Allow: GET, HEAD\r\n");
  }
  // The query and fragment are dropped before the path is read.
  std::string target = request.target.substr(0, request.target.find_first_of("?#"));
  if (!target.starts_with("/")) return simple(400, "bad request", keep);
  std::size_t slash = target.find('/', 1);
  // The first segment is the key and the rest is the path, so "/KEY//home/a.png" gives the key
  // "KEY" and the path "/home/a.png".
  std::string_view key = std::string_view(target).substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
  // A target with no second slash, or with the wrong key, gets 403 without its path being read.
  if (slash == std::string::npos || !constant_time_equal(key, secret)) return simple(403, "forbidden", keep);
  std::string path;
  // A NUL byte would cut the path short at open(), so it is refused along with any encoding that
  // fails to decode.
  if (!percent_decode(std::string_view(target).substr(slash + 1), path) || path.find('\0') != std::string::npos) {
    return simple(400, "bad request", keep);
  }
  // is_allowed also refuses relative paths and any ".." component.
  if (!scope.is_allowed(path)) return simple(403, kRefusalPrefix + path, keep);

  int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) {
    // The open error is mapped through errno_kind to its HTTP status.
    const ErrorKind kind = errno_kind(errno);
    return simple(http_status(kind), kind == ErrorKind::not_found ? "file not found" : "cannot read the file", keep);
  }
  struct stat info = {};
  // Directories and other files that are not regular files are answered as not found.
  if (::fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(file);
    return simple(404, "file not found", keep);
  }
  std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
  // The default is the whole file; an empty file gets 0..0 here, and its length is set to 0 below.
  ByteRange range{0, size == 0 ? 0 : size - 1};
  int status = 200;
  if (request.range) {
    switch (parse_range(*request.range, size, range)) {
      case RangeResult::Unsatisfiable:
        ::close(file);
        return simple(416, "range not satisfiable", keep, "Content-Range: bytes */" + std::to_string(size) + "\r\n");
      case RangeResult::Satisfiable:
        status = 206;
        break;
      case RangeResult::None:
        break;
    }
  }
  Answer answer;
  answer.keep_alive = keep;
  // A range of 800..999 gives length 200 from offset 800.
  answer.length = size == 0 ? 0 : range.last - range.first + 1;
  answer.offset = range.first;
  // Every start has its own URLs, so a cached copy would only be a stray copy of the file.
  answer.head = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) +
                "\r\nContent-Type: " + std::string(mime_type_for(path)) +
                "\r\nContent-Length: " + std::to_string(answer.length) + "\r\nAccept-Ranges: bytes\r\n" +
                kAllowAppOrigin + "Cache-Control: no-store\r\n";
  if (status == 206) {
    answer.head += "Content-Range: bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" +
                   std::to_string(size) + "\r\n";
  }
  answer.head += keep ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  // HEAD requests and empty bodies close the descriptor and send nothing more; the Content-Length
  // already in the head is kept.
  if (request.method == "GET" && answer.length > 0) {
    // The descriptor is handed over in the answer; this function does not close it.
    answer.file = file;
  } else {
    ::close(file);
    answer.length = 0;
  }
  return answer;
}

}  // namespace shell::local_file
