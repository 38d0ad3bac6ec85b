// The local-file endpoint over real HTTP on loopback: refusals, ranges and the kept endpoint.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "shell/protocols/local_file_server.h"
#include "shell/protocols/percent.h"

namespace {

namespace fs = std::filesystem;

struct HttpAnswer {
  int status = 0;
  std::string head;
  std::string body;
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

HttpAnswer http(std::uint16_t port, const std::string& request) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  std::string all;
  char buffer[8192];
  ssize_t got;
  while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0) all.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  HttpAnswer answer;
  std::size_t split = all.find("\r\n\r\n");
  answer.head = all.substr(0, split);
  answer.body = split == std::string::npos ? "" : all.substr(split + 4);
  if (answer.head.size() > 12) answer.status = std::stoi(answer.head.substr(9, 3));
  return answer;
}

HttpAnswer get(std::uint16_t port, const std::string& target, const std::string& extra = "") {
  return http(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extra + "\r\n");
}

class LocalFileServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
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
    auto started = shell::LocalFileServer::start(scope, 0, std::string(64, 'a'));
    ASSERT_TRUE(started.ok()) << started.error().message;
    server = std::move(started.value());
  }
  void TearDown() override {
    server.reset();
    fs::remove_all(root);
  }
  static void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  std::string url_of(const fs::path& path) const {
    return "/" + server->secret() + "/" + shell::percent_encode_component(path.string());
  }

  fs::path root;
  shell::PathScope scope;
  std::unique_ptr<shell::LocalFileServer> server;
};

TEST_F(LocalFileServerTest, ServesScopedFilesWithTheirType) {
  EXPECT_EQ(server->base_url(), "http://127.0.0.1:" + std::to_string(server->port()) + "/" + std::string(64, 'a') + "/");
  HttpAnswer song = get(server->port(), url_of(root / "allowed" / "song name.mp3"));
  EXPECT_EQ(song.status, 200);
  EXPECT_EQ(song.body, "0123456789");
  EXPECT_EQ(song.header("content-type"), "audio/mpeg");
  EXPECT_EQ(song.header("accept-ranges"), "bytes");
  EXPECT_NE(song.header("access-control-allow-origin"), "*");

  HttpAnswer picked = get(server->port(), url_of(root / "picked.webm"));
  EXPECT_EQ(picked.status, 200);
  EXPECT_EQ(picked.header("content-type"), "video/webm");
  // Slashes left unencoded are the same path.
  EXPECT_EQ(get(server->port(), "/" + server->secret() + "/" + (root / "allowed/sub/cover.png").string()).body, "PNGDATA");
}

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
      {"bytes=2-5", 206, "2345", "bytes 2-5/10"},
      {"bytes=7-", 206, "789", "bytes 7-9/10"},
      {"bytes=-3", 206, "789", "bytes 7-9/10"},
      {"bytes=-30", 206, "0123456789", "bytes 0-9/10"},
      {"bytes=8-100", 206, "89", "bytes 8-9/10"},
      {"bytes=10-", 416, "", "bytes */10"},
      {"bytes=-0", 416, "", "bytes */10"},
      {"bytes=5-2", 200, "0123456789", ""},    // invalid: ignored
      {"items=1-2", 200, "0123456789", ""},    // another unit: ignored
      {"bytes=0-1,4-5", 200, "0123456789", ""},  // several ranges: the whole file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    HttpAnswer answer = get(server->port(), target, std::string("Range: ") + c.range + "\r\n");
    EXPECT_EQ(answer.status, c.status);
    if (c.status != 416) {
      EXPECT_EQ(answer.body, c.body);
    }
    EXPECT_EQ(answer.header("content-range"), c.content_range);
  }
}

TEST_F(LocalFileServerTest, KeepsTheConnectionForSeveralRequests) {
  const std::string target = url_of(root / "allowed" / "song name.mp3");
  std::string two = "GET " + target + " HTTP/1.1\r\nRange: bytes=0-1\r\n\r\nGET " + target +
                    " HTTP/1.1\r\nRange: bytes=8-9\r\nConnection: close\r\n\r\n";
  HttpAnswer answer = http(server->port(), two);
  EXPECT_EQ(answer.status, 206);
  EXPECT_NE(answer.body.find("01HTTP/1.1 206"), std::string::npos);
  EXPECT_TRUE(answer.body.ends_with("89"));
}

TEST(LocalFileEndpoint, PortAndSecretStayAcrossStartsInAnOwnerOnlyFile) {
  fs::path dir = fs::temp_directory_path() / ("tavro-endpoint-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::path file = dir / "local-file-endpoint.json";
  shell::PathScope scope({"**"});

  std::uint16_t first_port;
  std::string first_secret;
  {
    auto server = shell::LocalFileServer::start_persistent(scope, file);
    ASSERT_TRUE(server.ok()) << server.error().message;
    first_port = server.value()->port();
    first_secret = server.value()->secret();
    EXPECT_EQ(first_secret.size(), 64u);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
  {
    auto again = shell::LocalFileServer::start_persistent(scope, file);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value()->port(), first_port);
    EXPECT_EQ(again.value()->secret(), first_secret);

    // While that port is taken, a new one is chosen and kept; the secret stays.
    auto moved = shell::LocalFileServer::start_persistent(scope, file);
    ASSERT_TRUE(moved.ok());
    EXPECT_NE(moved.value()->port(), first_port);
    EXPECT_EQ(moved.value()->secret(), first_secret);
    auto saved = shell::load_or_create_endpoint(file);
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(saved.value().port, moved.value()->port());
  }
  fs::remove_all(dir);
}

TEST(LocalFileEndpoint, ADamagedFileGetsAFreshSecret) {
  fs::path dir = fs::temp_directory_path() / ("tavro-endpoint-bad-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "e.json") << "{\"port\": 70000, \"secret\": \"short\"}";
  auto endpoint = shell::load_or_create_endpoint(dir / "e.json");
  ASSERT_TRUE(endpoint.ok());
  EXPECT_EQ(endpoint.value().port, 0);
  EXPECT_EQ(endpoint.value().secret.size(), 64u);
  EXPECT_NE(endpoint.value().secret, shell::load_or_create_endpoint(dir / "e.json").value().secret);
  fs::remove_all(dir);
}

}  // namespace
