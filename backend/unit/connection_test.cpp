// The connection layer against raw sockets: limits on the request head, bodies over the cap,
// slow and idle clients.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sodium.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "domain/accounts.h"
#include "domain/songs.h"
#include "http/server.h"
#include "store/data_dir.h"
#include "store/objects.h"
#include "store/schema.h"

using namespace tavro::backend;

namespace {

// Handed to Services in setup and sent by every request in the apikey header.
constexpr const char* kKey = "test_publishable_key";
constexpr size_t kCap = 1024 * 1024;  // JSON bodies and objects alike, here
// The bucket name goes to both the data directory and the object store, and appears in every
// storage path below.
constexpr const char* kBucket = "Zarvik-music";

// A client socket with bounded waits.
class RawClient {
 public:
  // Connects to loopback immediately; a failed connect is only recorded, for connected() to
  // report.
  explicit RawClient(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawClient() { close(fd_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  bool send_all(const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
      // MSG_NOSIGNAL turns a send to a peer that has closed into an error return instead of
      // SIGPIPE, so an early hang-up makes send_all return false rather than end the test process.
      const ssize_t n = send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }
  // The status of the next answer (its head and a body of Content-Length), or 0 when none
  // arrives within timeout_ms.
  int read_answer(int timeout_ms, std::string* body = nullptr) {
    while (true) {
      // Bytes left over from earlier reads are searched first, so pipelined answers that arrived
      // in one recv are handed out one at a time.
      const size_t end = pending_.find("\r\n\r\n");
      if (end != std::string::npos) {
        const std::string head = pending_.substr(0, end + 4);
        size_t length = 0;
        const size_t at = head.find("Content-Length: ");
        // The match is exact and case-sensitive, and 16 is the length of the searched text. A head
        // without it is taken to have no body.
        if (at != std::string::npos) length = std::strtoul(head.c_str() + at + 16, nullptr, 10);
        if (pending_.size() >= end + 4 + length) {
          if (body) *body = pending_.substr(end + 4, length);
          pending_.erase(0, end + 4 + length);
          // An answer that does not start with the HTTP/1.1 status line returns -1, after it has
          // been removed from the buffer.
          if (head.rfind("HTTP/1.1 ", 0) != 0) return -1;
          return std::atoi(head.c_str() + 9);
        }
      }
      // Each wait gets the full timeout again, so a slowly arriving answer can take longer than
      // timeout_ms overall.
      if (!receive(timeout_ms)) return 0;
    }
  }
  enum class End { eof, reset, timeout };
  // Reads on until the service closes, and says how.
  End read_to_end(int timeout_ms) {
    while (true) {
      pollfd p{fd_, POLLIN, 0};
      // Silence for timeout_ms, or a poll error, counts as a timeout; any data read meanwhile is
      // discarded.
      if (poll(&p, 1, timeout_ms) <= 0) return End::timeout;
      char buf[65536];
      const ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n == 0) return End::eof;
      if (n < 0) return errno == ECONNRESET ? End::reset : End::timeout;
    }
  }

 private:
  bool receive(int timeout_ms) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    char buf[65536];
    const ssize_t n = recv(fd_, buf, sizeof buf, 0);
    // A closed peer and a read error both end the wait, so read_answer then reports 0.
    if (n <= 0) return false;
    pending_.append(buf, static_cast<size_t>(n));
    return true;
  }
  int fd_ = -1;
  bool connected_ = false;
  std::string pending_;
};

class Connections : public ::testing::Test {
 protected:
  // Builds one service shared by the whole suite. It creates a temporary data directory with its
  // database and schema, the domain objects, and a server bound to a system-chosen loopback port
  // and run on its own thread. A signed-up account provides the token that later requests use.
  static void SetUpTestSuite() {
    ASSERT_GE(sodium_init(), 0);
    char tmpl[] = "/tmp/tavro-unit-XXXXXX";
    // mkdtemp fills in the X's of tmpl in place, and dir_ copies the resulting name before tmpl
    // goes out of scope.
    dir_ = mkdtemp(tmpl);
    auto layout = prepare_data_dir(dir_, kBucket);
    ASSERT_TRUE(layout.ok());
    auto db = Database::open(layout.value().database);
    ASSERT_TRUE(db.ok());
    db_ = std::move(db.value());
    // ensure_schema returns a Status that is empty on success, hence ASSERT_FALSE.
    ASSERT_FALSE(ensure_schema(*db_));
    accounts_ = std::make_unique<Accounts>(*db_, JwtSigner(std::string(32, 's')), "test", 3600);
    songs_ = std::make_unique<Songs>(*db_);
    objects_ = std::make_unique<ObjectStore>(*db_, layout.value().objects, layout.value().temporary, kBucket);
    services_.reset(new Services{*accounts_, *songs_, *objects_, kKey, kCap, kCap});
    ServerSettings settings;
    // Short head and body deadlines keep the 408 tests to a few seconds each.
    settings.head_timeout = std::chrono::milliseconds(1000);
    settings.body_timeout = std::chrono::milliseconds(2000);
    settings.general_workers = 4;
    server_ = std::make_unique<BackendServer>(*services_, settings);
    // Port 0 lets the system choose a free port, and bind returns the port it chose.
    port_ = server_->bind("127.0.0.1", 0);
    ASSERT_GT(port_, 0);
    thread_ = std::thread([] { server_->run(); });
    auto session = accounts_->sign_up({{"email", "conn@users.tavro.local"}, {"password", "jelszo99"}});
    ASSERT_TRUE(session.ok());
    token_ = session.value()["access_token"].get<std::string>();
  }
  static void TearDownTestSuite() {
    // Teardown reverses setup: the server stops and its thread joins before the objects it uses
    // are destroyed, and the directory goes last.
    server_->stop();
    thread_.join();
    server_.reset();
    services_.reset();
    objects_.reset();
    songs_.reset();
    accounts_.reset();
    db_.reset();
    std::filesystem::remove_all(dir_);
  }

  static std::string auth() { return std::string("apikey: ") + kKey + "\r\nAuthorization: Bearer " + token_ + "\r\n"; }
  // A complete bodiless GET ending in a blank line. Tests insert extra headers two bytes before
  // its end, just ahead of that final CRLF.
  static std::string query() { return "GET /rest/v1/songs?select=id HTTP/1.1\r\nHost: x\r\n" + auth() + "\r\n"; }
  static std::string chunk(const std::string& data) {
    char size[32];
    // The chunk size is written in hex; for example, 65 536 bytes give "10000".
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return size + data + "\r\n";
  }

  static inline std::string dir_;
  static inline std::unique_ptr<Database> db_;
  static inline std::unique_ptr<Accounts> accounts_;
  static inline std::unique_ptr<Songs> songs_;
  static inline std::unique_ptr<ObjectStore> objects_;
  static inline std::unique_ptr<Services> services_;
  static inline std::unique_ptr<BackendServer> server_;
  static inline std::thread thread_;
  static inline int port_ = 0;
  static inline std::string token_;
};

std::string headers(size_t count, size_t value_bytes) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += "X-H" + std::to_string(i) + ": " + std::string(value_bytes, 'v') + "\r\n";
  return out;
}

TEST_F(Connections, OverSizeHeadsAreAnswered431) {
  const std::string h = auth();
  // From these inputs: 9000 bytes on one line are refused, and 101 headers are too many even at 4
  // bytes each. Ninety headers with 400-byte values (36 800 bytes of header lines) exceed the
  // total, while ninety with 300-byte values (27 800 bytes) pass.
  const std::pair<std::string, std::string> refused[] = {
      {"request line", "GET /rest/v1/songs?x=" + std::string(9000, 'a') + " HTTP/1.1\r\nHost: x\r\n" + h + "\r\n"},
      {"one long header", query().insert(query().size() - 2, "X-Long: " + std::string(9000, 'b') + "\r\n")},
      {"too many headers", query().insert(query().size() - 2, headers(101, 4))},
      {"too many bytes", query().insert(query().size() - 2, headers(90, 400))},
  };
  for (const auto& [name, raw] : refused) {
    RawClient client(port_);
    ASSERT_TRUE(client.connected());
    client.send_all(raw);
    std::string body;
    EXPECT_EQ(client.read_answer(5000, &body), 431) << name;
    EXPECT_NE(body.find("too large"), std::string::npos) << name << ": " << body;
  }
  // Just inside every limit.
  RawClient client(port_);
  client.send_all(query().insert(query().size() - 2, headers(90, 300)));
  EXPECT_EQ(client.read_answer(5000), 200);
}

TEST_F(Connections, AChunkedBodyOverTheCapIsRefusedBeforeItEnds) {
  const std::pair<std::string, std::string> targets[] = {
      {"object", std::string("POST /storage/v1/object/") + kBucket + "/audio/chunked.mp3 HTTP/1.1\r\n"},
      {"row", "POST /rest/v1/songs HTTP/1.1\r\nContent-Type: application/json\r\n"},
      {"sign-up", "POST /auth/v1/signup HTTP/1.1\r\nContent-Type: application/json\r\n"},
  };
  for (const auto& [name, start] : targets) {
    RawClient client(port_);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send_all(start + "Host: x\r\n" + auth() + "Transfer-Encoding: chunked\r\n\r\n"));
    // Past the cap, and then the body simply does not end: only an answer given at the cap
    // arrives.
    const std::string piece(64 * 1024, 'x');
    // Sends 18 pieces of 64 KiB, 1 179 648 bytes in all, past the 1 048 576-byte cap. The loop
    // stops early if the service closes and send_all fails.
    for (size_t sent = 0; sent <= kCap + piece.size(); sent += piece.size()) {
      if (!client.send_all(chunk(piece))) break;
    }
    EXPECT_EQ(client.read_answer(5000), 413) << name;
  }
}

TEST_F(Connections, AnEarlyRefusalReachesTheClientWhileItIsStillSending) {
  RawClient client(port_);
  ASSERT_TRUE(client.connected());
  // Declares a body 4 MiB over the cap but sends only 64 KiB before reading, so the 413 must
  // arrive while most of the body is still unsent.
  const size_t length = kCap + 4 * 1024 * 1024;
  ASSERT_TRUE(client.send_all(std::string("POST /storage/v1/object/") + kBucket +
                              "/audio/big.mp3 HTTP/1.1\r\nHost: x\r\n" + auth() +
                              "Content-Length: " + std::to_string(length) + "\r\n\r\n" + std::string(64 * 1024, 'x')));
  std::string body;
  EXPECT_EQ(client.read_answer(5000, &body), 413);
  EXPECT_NE(body.find("maximum allowed size"), std::string::npos) << body;
  // The rest of the body still goes out, and the service then closes cleanly, not by a reset
  // that could have destroyed the answer on its way.
  EXPECT_TRUE(client.send_all(std::string(length - 64 * 1024, 'x')));
  EXPECT_EQ(client.read_to_end(5000), RawClient::End::eof);
}

TEST_F(Connections, SlowAndIdleClientsHoldNoWorker) {
  // Ten times the workers: half still sending their head, half idle after an answer.
  std::vector<std::unique_ptr<RawClient>> held;
  // Twenty connections stop mid-head with no blank line, so none of their requests is ever
  // complete.
  for (int i = 0; i < 20; ++i) {
    held.push_back(std::make_unique<RawClient>(port_));
    ASSERT_TRUE(held.back()->send_all("GET /rest/v1/songs HTTP/1.1\r\nHost: x\r\n"));
  }
  // Twenty more complete a request and stay open; forty open connections against the four
  // general_workers from setup.
  for (int i = 0; i < 20; ++i) {
    held.push_back(std::make_unique<RawClient>(port_));
    ASSERT_TRUE(held.back()->send_all(query()));
    ASSERT_EQ(held.back()->read_answer(5000), 200);
  }
  RawClient fresh(port_);
  ASSERT_TRUE(fresh.send_all(query()));
  EXPECT_EQ(fresh.read_answer(3000), 200);
}

TEST_F(Connections, AHeadThatDoesNotArriveInTimeIsAnswered408) {
  RawClient client(port_);
  // The head is left unfinished; with the 1000 ms head_timeout from setup, the 408 is due well
  // within the 10 s wait.
  ASSERT_TRUE(client.send_all("GET /rest/v1/songs HTTP/1.1\r\nHost: x\r\n"));
  EXPECT_EQ(client.read_answer(10000), 408);
  // After the 408 the service must end the connection, by close or by reset; only silence fails.
  EXPECT_NE(client.read_to_end(5000), RawClient::End::timeout);
}

TEST_F(Connections, ABodyHasOneDeadlineHoweverOftenItsBytesArrive) {
  // Each byte comes well within any wait for the next; the body as a whole does not.
  const std::pair<std::string, std::string> targets[] = {
      {"sign-up", "POST /auth/v1/signup HTTP/1.1\r\nContent-Type: application/json\r\n"},
      {"row", "POST /rest/v1/songs HTTP/1.1\r\nContent-Type: application/json\r\n"},
      {"object", std::string("POST /storage/v1/object/") + kBucket + "/audio/drip.mp3 HTTP/1.1\r\n"},
  };
  for (const auto& [name, start] : targets) {
    RawClient client(port_);
    ASSERT_TRUE(client.send_all(start + "Host: x\r\n" + auth() + "Transfer-Encoding: chunked\r\n\r\n"));
    int status = 0;
    // One body byte per chunk, then up to 200 ms for an answer. At full waits, the 2000 ms
    // body_timeout from setup falls around the tenth round, well within the 100 allowed.
    for (int i = 0; i < 100 && status == 0; ++i) {
      if (!client.send_all(chunk("{"))) break;
      status = client.read_answer(200);
    }
    EXPECT_EQ(status, 408) << name;
  }
}

TEST_F(Connections, AKeptAliveConnectionCarriesLaterAndPipelinedRequests) {
  RawClient client(port_);
  ASSERT_TRUE(client.send_all(query()));
  ASSERT_EQ(client.read_answer(5000), 200);
  // Longer than a client's usual idle gap between two requests of the page.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  ASSERT_TRUE(client.send_all(query() + query()));
  EXPECT_EQ(client.read_answer(5000), 200);
  EXPECT_EQ(client.read_answer(5000), 200);
  // A sized body read whole leaves the connection usable.
  const std::string row = "{\"title\":\"t\",\"uploaded_by\":\"conn\",\"file_url\":\"u\"}";
  // The second query follows the row's last byte in the same write, so it is answered only if the
  // body is read to exactly Content-Length.
  ASSERT_TRUE(client.send_all("POST /rest/v1/songs HTTP/1.1\r\nHost: x\r\n" + auth() +
                              "Content-Type: application/json\r\nContent-Length: " + std::to_string(row.size()) +
                              "\r\n\r\n" + row + query()));
  EXPECT_EQ(client.read_answer(5000), 201);
  EXPECT_EQ(client.read_answer(5000), 200);
}

struct ThreadSeen {
  std::string name;
  int nice = 0;
};

// Each of this process's threads by thread id: its name and nice value.
std::map<pid_t, ThreadSeen> threads_seen() {
  std::map<pid_t, ThreadSeen> out;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    std::ifstream stat_file(task.path() / "stat");
    std::stringstream text;
    text << stat_file.rdbuf();
    const std::string stat = text.str();
    if (stat.empty()) continue;  // ended meanwhile
    // Fields after the command's closing parenthesis: state is the 3rd, nice the 19th.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    // The empty loop only reads fields 3 to 19, leaving the nice value in field.
    for (int i = 3; i <= 19 && fields >> field; ++i) {
    }
    out.emplace(std::stoi(task.path().filename().string()), ThreadSeen{name, std::stoi(field)});
  }
  return out;
}

// The nice value of each thread the server started, by name (the one that ran it is unnamed).
std::multimap<std::string, int> started_since(const std::map<pid_t, ThreadSeen>& before) {
  std::multimap<std::string, int> out;
  for (const auto& [tid, seen] : threads_seen()) {
    // Only threads that are new since before and carry the tavro- prefix count, which leaves the
    // test's own threads out.
    if (!before.count(tid) && seen.name.rfind("tavro-", 0) == 0) out.emplace(seen.name, seen.nice);
  }
  return out;
}

TEST_F(Connections, PasswordHashingRunsBelowTheReadsAndWritesOfWhereverTheServiceStarted) {
  errno = 0;
  // getpriority can legitimately return -1, so errno, cleared first, is what reveals a failure.
  const int own = getpriority(PRIO_PROCESS, 0);
  ASSERT_EQ(errno, 0);
  // As this process runs; as if started under `nice -n 10`; near the bottom, where hashing can
  // only go as far as 19. Raising a nice value needs no privilege.
  for (const int start : {own, std::min(own + 10, 19), 18}) {
    // Lowering a nice value needs privilege, so any start below the current value is skipped.
    if (start < own) continue;
    SCOPED_TRACE("started at nice " + std::to_string(start));
    ServerSettings settings;
    settings.general_workers = 2;
    settings.write_workers = 1;
    settings.password_workers = 2;
    settings.io_threads = 2;
    BackendServer server(*services_, settings);
    ASSERT_GT(server.bind("127.0.0.1", 0), 0);
    const auto before = threads_seen();
    std::thread runner([&] {
      // The runner thread takes the start value before run(), so the threads run() creates begin
      // from it, as a new Linux thread takes its creator's nice value.
      setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), start);
      server.run();
    });
    // For example, starting at 18 puts hashing at min(23, 19) = 19, and starting at 0 puts it at
    // 5.
    const int hashing = std::min(start + 5, 19);
    // Two hash, two read and one write thread correspond to password_workers, general_workers and
    // write_workers; only the hash threads sit lower.
    const std::multimap<std::string, int> wanted{{"tavro-hash", hashing}, {"tavro-hash", hashing},
                                                 {"tavro-io", start},     {"tavro-read", start},
                                                 {"tavro-read", start},   {"tavro-write", start}};
    // The workers name and place themselves once they run.
    auto seen = started_since(before);
    // Up to 200 polls 10 ms apart, about two seconds, for the workers to appear with their values.
    for (int i = 0; i < 200 && seen != wanted; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      seen = started_since(before);
    }
    // The server is stopped and joined before the check, so a failed expectation leaves no thread
    // running.
    server.stop();
    runner.join();
    EXPECT_EQ(seen, wanted);
  }
}

TEST_F(Connections, SignInsPastTheHashingQueueAreRefused429AtOnce) {
  ServerSettings settings;
  settings.password_workers = 1;
  settings.password_queue = 1;
  BackendServer busy(*services_, settings);
  const int port = busy.bind("127.0.0.1", 0);
  ASSERT_GT(port, 0);
  std::thread runner([&] { busy.run(); });
  const std::string body = R"({"email":"conn@users.tavro.local","password":"jelszo99"})";
  const std::string sign_in =
      "POST /auth/v1/token?grant_type=password HTTP/1.1\r\nHost: x\r\napikey: " + std::string(kKey) +
      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  // One hashing, one waiting; the others arrive long before a hash is done.
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 8; ++i) {
    clients.push_back(std::make_unique<RawClient>(port));
    ASSERT_TRUE(clients.back()->send_all(sign_in));
  }
  int signed_in = 0;
  int refused = 0;
  for (auto& client : clients) {
    std::string answer;
    // A long wait, because accepted sign-ins wait for hashes one after another.
    const int status = client->read_answer(60000, &answer);
    if (status == 200) {
      ++signed_in;
    } else {
      EXPECT_EQ(status, 429);
      EXPECT_NE(answer.find("\"error_code\":\"over_request_rate_limit\""), std::string::npos) << answer;
      ++refused;
    }
  }
  busy.stop();
  runner.join();
  // Exact counts depend on timing, so the test requires only at least one of each and eight
  // answers in all.
  EXPECT_GE(signed_in, 1);
  EXPECT_GE(refused, 1);
  EXPECT_EQ(signed_in + refused, 8);
}

}  // namespace
