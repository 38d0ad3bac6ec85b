// The local-file endpoint over real HTTP on loopback: refusals, ranges, a secret of its own
// at every start, other users shut out, and idle connections that cannot block it.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

#include "shell/protocols/local_file_server.h"
#include "shell/protocols/percent.h"

namespace {

namespace fs = std::filesystem;

// An answer split into its head (status line and headers) and everything after the first blank
// line.
struct HttpAnswer {
  int status = 0;
  std::string head;
  std::string body;
  // Lowercases copies of the head and the name, so lookup ignores case. The key starts with
  // "\r\n", so it matches only at a line start and never the status line. The value is cut from
  // the original head, keeping its case, with leading spaces removed; an absent header gives an
  // empty string.
  std::string header(const std::string& name) const {
    std::string lower_head = head;
    for (char& c : lower_head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string key = "\r\n" + name + ":";
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::size_t at = lower_head.find(key);
    if (at == std::string::npos) return "";
    std::size_t start = at + key.size();
    std::size_t end = head.find("\r\n", start);
    std::string value = head.substr(start, end - start);
    return value.substr(value.find_first_not_of(' '));
  }
};

int connect_to(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Everything the server sends until it closes; bounded so a hang fails rather than blocks.
std::string read_to_end(int fd, int timeout_ms = 30'000) {
  std::string all;
  char buffer[65536];
  // Stops at a timeout, at an error, or when the server closes (recv giving 0).
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) break;
    ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    all.append(buffer, static_cast<std::size_t>(got));
  }
  return all;
}

// Splits at the first blank line. With several answers on one connection, the body holds the rest,
// later heads included. The status is the three digits after "HTTP/1.1 ", 9 characters in, so
// "HTTP/1.1 206 Partial Content" gives 206.
HttpAnswer parse_answer(const std::string& all) {
  HttpAnswer answer;
  std::size_t split = all.find("\r\n\r\n");
  answer.head = all.substr(0, split);
  answer.body = split == std::string::npos ? "" : all.substr(split + 4);
  // A head of 12 characters or fewer holds no status to read, so an empty reply leaves status at
  // 0.
  if (answer.head.size() > 12) answer.status = std::stoi(answer.head.substr(9, 3));
  return answer;
}

// One connection per call: sends the whole request, reads until the server closes, then parses.
HttpAnswer http(std::uint16_t port, const std::string& request) {
  int fd = connect_to(port);
  EXPECT_GE(fd, 0);
  if (fd < 0) return {};
  EXPECT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  std::string all = read_to_end(fd);
  ::close(fd);
  return parse_answer(all);
}

HttpAnswer get(std::uint16_t port, const std::string& target, const std::string& extra = "") {
  // Connection: close makes the server close after answering, so read_to_end returns without
  // waiting out its timeout. Extra headers must end in "\r\n".
  return http(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extra + "\r\n");
}

class LocalFileServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One tree per process id under the temporary directory, so concurrent runs do not share
    // files. "private" lies outside the scope, and its text must never appear in an answer.
    root = fs::temp_directory_path() / ("tavro-local-files-" + std::to_string(::getpid()));
    fs::create_directories(root / "allowed" / "sub");
    fs::create_directories(root / "private");
    write(root / "allowed" / "song name.mp3", "0123456789");
    write(root / "allowed" / "sub" / "cover.png", "PNGDATA");
    write(root / "private" / "secret.txt", "not for the page");
    write(root / "picked.webm", "video");
    // A scope without "**": one directory pattern and one picked file.
    scope.allow_pattern((root / "allowed").string() + "/**");
    scope.allow_path(root / "picked.webm");
    auto started = shell::LocalFileServer::start(scope);
    ASSERT_TRUE(started.ok()) << started.error().message;
    server = std::move(started.value());
  }
  void TearDown() override {
    server.reset();
    fs::remove_all(root);
  }
  static void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  std::string url_of(const fs::path& path) const {
    // The secret is the first path component. The whole absolute path follows as one
    // percent-encoded component, slashes included.
    return "/" + server->secret() + "/" + shell::percent_encode_component(path.string());
  }

  fs::path root;
  shell::PathScope scope;
  std::unique_ptr<shell::LocalFileServer> server;
};

TEST_F(LocalFileServerTest, ServesScopedFilesWithTheirType) {
  // The base URL is loopback, then the port, then the secret with a trailing slash.
  EXPECT_EQ(server->base_url(), "http://127.0.0.1:" + std::to_string(server->port()) + "/" + server->secret() + "/");
  HttpAnswer song = get(server->port(), url_of(root / "allowed" / "song name.mp3"));
  EXPECT_EQ(song.status, 200);
  EXPECT_EQ(song.body, "0123456789");
  EXPECT_EQ(song.header("content-type"), "audio/mpeg");
  EXPECT_EQ(song.header("accept-ranges"), "bytes");
  // Whatever CORS header is sent, it must not be the wildcard.
  EXPECT_NE(song.header("access-control-allow-origin"), "*");

  HttpAnswer picked = get(server->port(), url_of(root / "picked.webm"));
  EXPECT_EQ(picked.status, 200);
  EXPECT_EQ(picked.header("content-type"), "video/webm");
  // Slashes left unencoded are the same path.
  EXPECT_EQ(get(server->port(), "/" + server->secret() + "/" + (root / "allowed/sub/cover.png").string()).body,
            "PNGDATA");
}

// Every refusal is checked by status, and where the text matters it names the path as requested. A
// path climbing out with "../" is refused and shown unchanged. No answer may carry the private
// file's text.
TEST_F(LocalFileServerTest, Refusals) {
  const fs::path secret_file = root / "private" / "secret.txt";
  struct Case {
    const char* name;
    std::string target;
    int status;
    std::string body;  // empty: not checked
  } cases[] = {
      {"wrong secret", "/" + std::string(64, 'b') + "/" + shell::percent_encode_component(secret_file.string()), 403,
       ""},
      {"no secret", "/" + shell::percent_encode_component((root / "picked.webm").string()), 403, ""},
      {"outside the scope", url_of(secret_file), 403,
       "asset protocol not configured to allow the path: " + secret_file.string()},
      {"climbs out with ../", url_of(root / "allowed" / ".." / "private" / "secret.txt"), 403,
       "asset protocol not configured to allow the path: " + (root / "allowed/../private/secret.txt").string()},
      {"relative path", "/" + server->secret() + "/" + shell::percent_encode_component("allowed/sub/cover.png"), 403,
       ""},
      {"missing file", url_of(root / "allowed" / "gone.mp3"), 404, ""},
      {"a directory", url_of(root / "allowed" / "sub"), 404, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpAnswer answer = get(server->port(), c.target);
    EXPECT_EQ(answer.status, c.status);
    if (!c.body.empty()) {
      EXPECT_EQ(answer.body, c.body);
    }
    EXPECT_EQ(answer.body.find("not for the page"), std::string::npos);
  }
  // A POST to a served file is refused with 405.
  HttpAnswer post = http(server->port(), "POST " + url_of(root / "picked.webm") +
                                             " HTTP/1.1\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(post.status, 405);
}

TEST_F(LocalFileServerTest, ByteRanges) {
  const std::string target = url_of(root / "allowed" / "song name.mp3");  // "0123456789"
  struct Case {
    const char* range;
    int status;
    std::string body;
    std::string content_range;
  } cases[] = {
      {"bytes=2-5", 206, "2345", "bytes 2-5/10"}, {"bytes=7-", 206, "789", "bytes 7-9/10"},
      {"bytes=-3", 206, "789", "bytes 7-9/10"},   {"bytes=-30", 206, "0123456789", "bytes 0-9/10"},
      {"bytes=8-100", 206, "89", "bytes 8-9/10"}, {"bytes=10-", 416, "", "bytes */10"},
      {"bytes=-0", 416, "", "bytes */10"},        {"bytes=5-2", 200, "0123456789", ""},  // invalid: ignored
      {"items=1-2", 200, "0123456789", ""},                                              // another unit: ignored
      {"bytes=0-1,4-5", 200, "0123456789", ""},  // several ranges: the whole file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    HttpAnswer answer = get(server->port(), target, std::string("Range: ") + c.range + "\r\n");
    EXPECT_EQ(answer.status, c.status);
    // A 416 body is not checked.
    if (c.status != 416) {
      EXPECT_EQ(answer.body, c.body);
    }
    EXPECT_EQ(answer.header("content-range"), c.content_range);
  }
}

TEST_F(LocalFileServerTest, KeepsTheConnectionForSeveralRequests) {
  const std::string target = url_of(root / "allowed" / "song name.mp3");
  // Two requests written at once. Only the second asks to close, so the first must leave the
  // connection open.
  std::string two = "GET " + target + " HTTP/1.1\r\nRange: bytes=0-1\r\n\r\nGET " + target +
                    " HTTP/1.1\r\nRange: bytes=8-9\r\nConnection: close\r\n\r\n";
  HttpAnswer answer = http(server->port(), two);
  EXPECT_EQ(answer.status, 206);
  // parse_answer splits at the first blank line, so the body is the first answer's "01" followed
  // by the second answer's head, and it ends with that answer's "89".
  EXPECT_NE(answer.body.find("01HTTP/1.1 206"), std::string::npos);
  EXPECT_TRUE(answer.body.ends_with("89"));
}

TEST_F(LocalFileServerTest, HeadAnswersWithoutTheBody) {
  HttpAnswer head = http(
      server->port(), "HEAD " + url_of(root / "allowed" / "song name.mp3") + " HTTP/1.1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(head.status, 200);
  // HEAD reports the length a GET would send, 10, and sends no body.
  EXPECT_EQ(head.header("content-length"), "10");
  EXPECT_EQ(head.body, "");
}

TEST_F(LocalFileServerTest, SendsALargeFileWhole) {
  // 12 MiB. Byte i is i*131 mod 251; 131 and 251 share no factor, so the pattern repeats only
  // every 251 bytes. A dropped, repeated or shifted chunk of a power-of-two size would therefore
  // not match.
  std::string big(12 * 1024 * 1024, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 % 251);
  write(root / "allowed" / "big.webm", big);
  HttpAnswer whole = get(server->port(), url_of(root / "allowed" / "big.webm"));
  EXPECT_EQ(whole.status, 200);
  // EXPECT_TRUE on == rather than EXPECT_EQ, so a failure prints the size received instead of
  // megabytes of text.
  EXPECT_TRUE(whole.body == big) << whole.body.size();
  // A range from byte 5000000 to the end must also come back whole.
  HttpAnswer tail = get(server->port(), url_of(root / "allowed" / "big.webm"), "Range: bytes=5000000-\r\n");
  EXPECT_EQ(tail.status, 206);
  EXPECT_TRUE(tail.body == big.substr(5000000)) << tail.body.size();
}

// The page stores local-file URLs; a restart must not keep what an earlier start handed out
// (the page's stored URLs are moved onto the new base at load).
TEST(LocalFileEndpoint, EachStartHasAPortAndSecretOfItsOwn) {
  fs::path dir = fs::temp_directory_path() / ("tavro-endpoint-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "song.mp3") << "0123456789";
  // "**" allows every path, so only the secret decides here.
  shell::PathScope scope({"**"});
  auto first = shell::LocalFileServer::start(scope);
  // Two servers running at once must differ in both port and secret.
  auto second = shell::LocalFileServer::start(scope);
  ASSERT_TRUE(first.ok() && second.ok());
  const std::string& a = first.value()->secret();
  const std::string& b = second.value()->secret();
  EXPECT_EQ(a.size(), 64u);
  // The secret is 64 lowercase hexadecimal characters.
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
  EXPECT_NE(first.value()->port(), second.value()->port());
  const std::string path = "/" + shell::percent_encode_component((dir / "song.mp3").string());
  EXPECT_EQ(get(second.value()->port(), "/" + b + path).status, 200);
  // An earlier start's secret opens nothing now.
  EXPECT_EQ(get(second.value()->port(), "/" + a + path).status, 403);
  fs::remove_all(dir);
}

// A URL that reached another local user is useless to them: only connections from this
// program's own user are answered.
TEST_F(LocalFileServerTest, AnotherUserGetsNothingEvenWithTheSecret) {
  // Only root can switch to another user, so the test is skipped otherwise.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const std::string request =
      "GET " + url_of(root / "allowed" / "song name.mp3") + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  // The child switches user, makes the request and pipes back everything it heard; the parent
  // reads the pipe to its end and judges. Exit codes 2 and 3 mark a failed switch or connect, so
  // neither is mistaken for a refusal.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe_fds[0]);
    // Groups are dropped before the user, since after giving up root the process could no longer
    // change its groups.
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(2);
    int fd = connect_to(server->port());
    if (fd < 0) ::_exit(3);
    // MSG_NOSIGNAL makes a connection the server closed give an error, not a SIGPIPE that would
    // kill the child.
    [[maybe_unused]] auto sent = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string all = read_to_end(fd, 20'000);
    // _exit keeps the forked copy of the test runner from running its exit-time handlers.
    [[maybe_unused]] auto written = ::write(pipe_fds[1], all.data(), all.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string heard;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) heard.append(buffer, static_cast<std::size_t>(got));
  ::close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // Exit 0 means the child really did make the request as the other user.
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(heard.find("0123456789"), std::string::npos);
  // Neither the file's bytes nor a success status may reach the other user.
  EXPECT_EQ(heard.find("200 OK"), std::string::npos) << heard;
  // The owner still gets the file.
  EXPECT_EQ(get(server->port(), url_of(root / "allowed" / "song name.mp3")).body, "0123456789");
}

// Strangers holding connections open, without any secret, never lock the page out.
TEST_F(LocalFileServerTest, ManyIdleConnectionsDoNotBlockARealRequest) {
  rlimit files{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
  // Raises the soft limit on open descriptors to 4096, where the hard limit allows.
  files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4096);
  ::setrlimit(RLIMIT_NOFILE, &files);
  // A third of the limit, at most 1200: with 4096 that is min(1200, 1365) = 1200. Fewer than 601
  // is too small a crowd for the test to mean anything.
  const std::size_t idle_count = std::min<std::size_t>(1200, files.rlim_cur / 3);
  ASSERT_GT(idle_count, 600u) << "too few descriptors for the test";
  std::vector<int> idle;
  for (std::size_t i = 0; i < idle_count; ++i) {
    int fd = connect_to(server->port());
    ASSERT_GE(fd, 0) << i;
    // Half say nothing at all, half begin a request and never finish it.
    if (i % 2) {
      [[maybe_unused]] auto sent = ::send(fd, "GET / HTTP/1.1\r\nHost: x\r\n", 27, MSG_NOSIGNAL);
    }
    idle.push_back(fd);
  }
  // The real request, with the secret, arrives after all of the idle ones and must still be
  // answered.
  HttpAnswer answer = get(server->port(), url_of(root / "allowed" / "song name.mp3"));
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "0123456789");
  for (int fd : idle) ::close(fd);
}

TEST(LocalFileLimits, ConnectionsThatSendNoWholeRequestInTimeAreClosed) {
  shell::PathScope scope({"**"});
  shell::LocalFileLimits limits;
  // A short deadline, so the closings come well inside the test's own bounds.
  limits.request_timeout = std::chrono::milliseconds(300);
  auto server = shell::LocalFileServer::start(scope, limits);
  ASSERT_TRUE(server.ok());
  int silent = connect_to(server.value()->port());
  int trickling = connect_to(server.value()->port());
  ASSERT_GE(silent, 0);
  ASSERT_GE(trickling, 0);
  // Bytes that keep coming do not buy more time: the head must be whole by the deadline.
  const std::string partial = "GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
  // The trickling connection sends a head cut off mid-header, then keeps adding one byte every 50
  // ms.
  ASSERT_EQ(::send(trickling, partial.data(), partial.size(), MSG_NOSIGNAL), static_cast<ssize_t>(partial.size()));
  bool trickle_closed = false;
  for (int i = 0; i < 600 && !trickle_closed; ++i) {  // at most ~30 s
    // Either a failed send or a recv giving 0 or an error shows that the server closed the
    // connection.
    if (::send(trickling, "x", 1, MSG_NOSIGNAL) != 1) trickle_closed = true;
    pollfd p{trickling, POLLIN, 0};
    if (!trickle_closed && ::poll(&p, 1, 50) > 0) {
      char byte;
      trickle_closed = ::recv(trickling, &byte, 1, 0) <= 0;
    }
  }
  EXPECT_TRUE(trickle_closed);
  pollfd p{silent, POLLIN, 0};
  // The silent connection must become readable within 30 s; recv giving 0 there means an orderly
  // close with no answer bytes.
  ASSERT_EQ(::poll(&p, 1, 30'000), 1);
  char byte;
  EXPECT_EQ(::recv(silent, &byte, 1, 0), 0);  // closed, with no answer
  ::close(silent);
  ::close(trickling);
}

}  // namespace
