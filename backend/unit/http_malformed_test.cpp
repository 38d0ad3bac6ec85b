/*
 * Runs the real backend server inside the test process on a loopback port and talks raw HTTP to it
 * over sockets. A suite-wide fixture builds the whole stack once: data directory, database and
 * schema, accounts, songs, object store, and the server on its own thread. It also signs up one
 * user whose token authorises later requests. Teardown stops the server and joins its thread
 * before deleting the rest in reverse order. The tests check that malformed filters and bodies get
 * 400, that broken HTTP never stops the service, and which object names the store refuses.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "domain/accounts.h"
#include "domain/songs.h"
#include "http/server.h"
#include "store/data_dir.h"
#include "store/objects.h"
#include "store/schema.h"

using namespace tavro::backend;

namespace {

// Given to Services and sent as the apikey header by the requests in these tests.
constexpr const char* kKey = "test_publishable_key";

// The real service in this process, on a free loopback port, with a fresh data directory.
class Service : public ::testing::Test {
 protected:
  // Runs once for the whole suite; the members are static, so every test shares one server and one
  // signed-up user.
  static void SetUpTestSuite() {
    // sodium_init returns 0 on first success and 1 if already initialised, and both pass; -1 means
    // failure.
    ASSERT_GE(sodium_init(), 0);
    char tmpl[] = "/tmp/tavro-unit-XXXXXX";
    dir_ = mkdtemp(tmpl);
    auto layout = prepare_data_dir(dir_, "Zarvik-music");
    ASSERT_TRUE(layout.ok());
    auto db = Database::open(layout.value().database);
    ASSERT_TRUE(db.ok());
    db_ = std::move(db.value());
    ASSERT_FALSE(ensure_schema(*db_));
    accounts_ = new Accounts(*db_, JwtSigner(std::string(32, 's')), "test", 3600);
    songs_ = new Songs(*db_);
    objects_ = new ObjectStore(*db_, layout.value().objects, layout.value().temporary, "Zarvik-music");
    services_ = new Services{*accounts_, *songs_, *objects_, kKey, 1024 * 1024, 1024 * 1024};
    server_ = new BackendServer(*services_);
    // Port 0 lets the OS choose a free port. bind returns the chosen port, which exchange then
    // connects to.
    port_ = server_->bind("127.0.0.1", 0);
    ASSERT_GT(port_, 0);
    // run keeps serving until teardown calls stop, so it needs its own thread.
    thread_ = new std::thread([] { server_->run(); });
    // The sign-up goes through Accounts directly rather than over HTTP; its access token is what
    // auth_headers sends.
    auto session = accounts_->sign_up({{"email", "unit@users.tavro.local"}, {"password", "jelszo99"}});
    ASSERT_TRUE(session.ok());
    token_ = session.value()["access_token"].get<std::string>();
  }
  // Stopping and joining first means no request is in flight while the objects the server uses are
  // deleted. The database is released before its directory is removed.
  static void TearDownTestSuite() {
    server_->stop();
    thread_->join();
    delete thread_;
    delete server_;
    delete services_;
    delete objects_;
    delete songs_;
    delete accounts_;
    db_.reset();
    std::filesystem::remove_all(dir_);
  }

  // Sends raw bytes, returns the status of the answer (0 when there was none).
  // `seconds`: how long to wait for an answer before taking none (0).
  static int exchange(const std::string& raw, int seconds = 3) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(fd);
      return 0;
    }
    // SO_RCVTIMEO bounds each recv. If the server never answers, recv fails after `seconds` and
    // the exchange returns 0 instead of hanging.
    timeval tv{seconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    size_t sent = 0;
    while (sent < raw.size()) {
      // With MSG_NOSIGNAL, sending to a peer that has already closed returns an error instead of
      // raising SIGPIPE in the test process. Sending then stops, and any answer that arrived is
      // still read.
      const ssize_t n = send(fd, raw.data() + sent, raw.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    std::string answer;
    char buf[4096];
    ssize_t n;
    while ((n = recv(fd, buf, sizeof buf, 0)) > 0) {
      answer.append(buf, static_cast<size_t>(n));
      // Only the status line matters, so reading stops once more than 64 bytes have arrived.
      if (answer.size() > 64) break;
    }
    close(fd);
    // The status code sits at offset 9 after "HTTP/1.1 ": "HTTP/1.1 400 Bad Request" gives 400.
    // Any other start counts as no answer.
    if (answer.rfind("HTTP/1.1 ", 0) != 0 || answer.size() < 12) return 0;
    return std::atoi(answer.substr(9, 3).c_str());
  }

  // Carries the apikey and the shared user's bearer token, each ending in CRLF so callers can put
  // more headers after them.
  static std::string auth_headers() {
    return std::string("apikey: ") + kKey + "\r\nAuthorization: Bearer " + token_ + "\r\n";
  }

  static inline std::string dir_;
  static inline std::unique_ptr<Database> db_;
  static inline Accounts* accounts_ = nullptr;
  static inline Songs* songs_ = nullptr;
  static inline ObjectStore* objects_ = nullptr;
  static inline Services* services_ = nullptr;
  static inline BackendServer* server_ = nullptr;
  static inline std::thread* thread_ = nullptr;
  static inline int port_ = 0;
  static inline std::string token_;
};

// Connection: close asks the server to end the connection after its answer, so the read loop meets
// end-of-stream instead of waiting out the timeout.
std::string get(const std::string& target, const std::string& headers) {
  return "GET " + target + " HTTP/1.1\r\nHost: x\r\n" + headers + "Connection: close\r\n\r\n";
}

// Content-Length is the body's true byte count; tests that need a wrong length write the request
// by hand.
std::string post(const std::string& target, const std::string& headers, const std::string& body) {
  return "POST " + target + " HTTP/1.1\r\nHost: x\r\n" + headers +
         "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace

TEST_F(Service, MalformedFiltersAndBodiesGetA400) {
  const std::string h = auth_headers();
  // Each case is a well-formed HTTP request with a bad query string or JSON body. %22 encodes a
  // quote and %00 a NUL byte. The signup cases send only the apikey.
  const std::pair<std::string, std::string> cases[] = {
      {"filter: unterminated quote", get("/rest/v1/songs?or=(uploaded_by.eq.%22abc)", h)},
      {"filter: no parentheses", get("/rest/v1/songs?or=is_private.eq.false", h)},
      {"filter: bad percent escape", get("/rest/v1/songs?or=(title.eq.%ZZ%", h)},
      {"filter: NUL in a column name", get("/rest/v1/songs?or=(ti%00tle.eq.a)", h)},
      {"filter: unknown operator", get("/rest/v1/songs?title=xx.a", h)},
      {"select: empty item", get("/rest/v1/songs?select=id,,title", h)},
      {"order: bad direction", get("/rest/v1/songs?order=created_at.sideways", h)},
      {"insert: broken JSON", post("/rest/v1/songs", h, "{\"title\":")},
      {"insert: not an object", post("/rest/v1/songs", h, "42")},
      {"insert: array of scalars", post("/rest/v1/songs", h, "[1,2]")},
      {"insert: invalid UTF-8", post("/rest/v1/songs", h, "{\"title\":\"\xFF\xFE\"}")},
      {"insert: wrong type",
       post("/rest/v1/songs", h, "{\"title\":\"a\",\"uploaded_by\":\"unit\",\"file_url\":\"u\",\"is_private\":7}")},
      {"insert: object value",
       post("/rest/v1/songs", h, "{\"title\":{\"a\":1},\"uploaded_by\":\"unit\",\"file_url\":\"u\"}")},
      {"signup: deep nesting", post("/auth/v1/signup", std::string("apikey: ") + kKey + "\r\n",
                                    std::string(100000, '[') + std::string(100000, ']'))},
      {"signup: data not an object", post("/auth/v1/signup", std::string("apikey: ") + kKey + "\r\n",
                                          "{\"email\":\"a@b.c\",\"password\":\"jelszo99\",\"data\":[1]}")},
  };
  // Every case must be answered. Sign-ups are served by the lower-priority hashing workers, so
  // on a loaded machine their answer can take seconds.
  for (const auto& [name, raw] : cases) EXPECT_EQ(exchange(raw, 30), 400) << name;
}

TEST_F(Service, BrokenHttpNeverStopsTheService) {
  const std::string h = auth_headers();
  // Each raw request is broken at the HTTP level or probes an edge: bad request lines, an
  // oversized target or header, an impossible Content-Length, bad chunking, broken multipart, a
  // bad Range, an encoded path traversal or NUL, invalid UTF-8 in a filter, and malformed bearer
  // tokens.
  const std::string cases[] = {
      "GARBAGE\r\n\r\n",
      "GET\r\n\r\n",
      "GET /rest/v1/songs HTTP/9.9\r\n\r\n",
      "\r\n\r\n\r\n",
      "GET /" + std::string(20000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n",
      "GET / HTTP/1.1\r\nX: " + std::string(20000, 'b') + "\r\n\r\n",
      "POST /rest/v1/songs HTTP/1.1\r\n" + h + "Content-Length: -5\r\n\r\n",
      "POST /rest/v1/songs HTTP/1.1\r\n" + h + "Content-Length: 99999999999999999999\r\n\r\n{}",
      "POST /rest/v1/songs HTTP/1.1\r\n" + h + "Content-Length: 100\r\n\r\n{\"title\":",
      "POST /rest/v1/songs HTTP/1.1\r\n" + h + "Transfer-Encoding: chunked\r\n\r\nZZ\r\nabc\r\n0\r\n\r\n",
      "POST /storage/v1/object/Zarvik-music/a.mp3 HTTP/1.1\r\n" + h +
          "Content-Type: multipart/form-data; boundary=xyz\r\nContent-Length: 20\r\n\r\n--xyz\r\nbroken\r\n\r\n",
      "POST /storage/v1/object/Zarvik-music/a.mp3 HTTP/1.1\r\n" + h +
          "Content-Type: multipart/form-data\r\nContent-Length: 4\r\n\r\nabcd",
      get("/storage/v1/object/public/Zarvik-music/x", "Range: bytes=abc\r\n"),
      get("/storage/v1/object/public/Zarvik-music/x", "Range: bytes=9-1,-\r\n"),
      get("/storage/v1/object/public/Zarvik-music/%2e%2e/%2e%2e/etc/passwd", ""),
      get("/storage/v1/object/public/Zarvik-music/a/%00/b", ""),
      get("/rest/v1/songs?or=(uploaded_by.eq.%22%FF%FE%22)", h),
      get("/auth/v1/user",
          "apikey: " + std::string(kKey) + "\r\nAuthorization: Bearer " + std::string(5000, '.') + "\r\n"),
      get("/auth/v1/user", "apikey: " + std::string(kKey) + "\r\nAuthorization: Bearer e30.e30.\r\n"),
  };
  const std::string health = get("/rest/v1/songs?select=id", h);
  for (const auto& raw : cases) {
    const int status = exchange(raw);
    // No answer (0) and any status from 200 to 499 are accepted; a 5xx fails.
    EXPECT_TRUE(status == 0 || (status >= 200 && status < 500)) << status << " for " << raw.substr(0, 80);
    // After every broken request, a plain GET must still return 200. ASSERT ends the test at the
    // first case that stops the server answering, so later cases don't run.
    ASSERT_EQ(exchange(health), 200) << "service stopped answering after " << raw.substr(0, 80);
  }
}

TEST_F(Service, ObjectNamesStayInsideTheBucket) {
  // check_name returns a value when it refuses a name. The refused names are empty, have a
  // leading, trailing or doubled slash, contain a dot segment or backslash, or hold a control
  // byte.
  for (const char* bad : {"", "/a", "a/", "a//b", ".", "..", "a/../b", "a/./b", "a\\b", "a\x01"}) {
    EXPECT_TRUE(ObjectStore::check_name(bad).has_value()) << bad;
  }
  // Nested paths, spaces, parentheses and non-ASCII letters all pass.
  for (const char* good : {"audio/1_abc_Dal (élő).mp3", "covers/embedded.png", "a/b/c/d"}) {
    EXPECT_FALSE(ObjectStore::check_name(good).has_value()) << good;
  }
}
