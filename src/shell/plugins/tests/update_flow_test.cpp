/*
 * Drives the updater end to end against a loopback HTTP server. A feed document is served, and
 * check_for_update decides whether it offers a newer version for this platform.
 * download_and_install then fetches the payload, checks its signature and trusted comment, and
 * replaces the installed program. Refusal tests check that the old program is unchanged and that
 * no temporary update file is left. A separate test pins which feed and download addresses are
 * accepted.
 */
#include "shell/plugins/updater/update_flow.h"

#include <httplib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <thread>

#include "test_support.h"

namespace shell::plugins::updater {
namespace {

using tavro_test::MinisignKeys;
using tavro_test::TempDir;

// A loopback static-file host for the feed and the payload.
class FeedServer {
 public:
  // Every GET goes through one handler that looks the path up in files_. Unknown paths get 404;
  // known ones get the stored body and status.
  FeedServer() {
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      auto it = files_.find(req.path);
      if (it == files_.end()) {
        res.status = 404;
        return;
      }
      res.status = it->second.second;
      res.set_content(it->second.first, "application/octet-stream");
    });
    // Binding first picks a free loopback port, so port_ is known before the listening thread
    // starts. The wait loop keeps the constructor from returning before requests can be served.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // stop() makes listen_after_bind return, which lets the join finish.
  ~FeedServer() {
    server_.stop();
    thread_.join();
  }
  void serve(const std::string& path, std::string body, int status = 200) {
    // The mutex guards files_, because the test thread calls serve while the server thread reads
    // it.
    std::lock_guard lock(mutex_);
    files_[path] = {std::move(body), status};
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  httplib::Server server_;
  std::mutex mutex_;
  std::map<std::string, std::pair<std::string, int>> files_;
  int port_ = 0;
  std::thread thread_;
};

// Each test starts with an executable old program at dir/tavro, two key pairs and a running feed
// server. Every check in these tests runs as version 0.2.0.
class UpdateFlowTest : public ::testing::Test {
 protected:
  TempDir dir;
  MinisignKeys keys{dir, "release"};
  MinisignKeys other{dir, "other"};
  FeedServer server;
  std::string platform = current_platform_key();
  std::filesystem::path installed = dir / "tavro";
  std::string old_program = "#!/bin/sh\necho old\n";
  std::string new_program = "#!/bin/sh\necho new\n";

  void SetUp() override {
    tavro_test::write_file(installed, old_program);
    ::chmod(installed.c_str(), 0755);
  }

  // The endpoint is the loopback feed, and the key is the release key in its configured base64
  // form.
  UpdaterConfig config() const { return {server.url("/latest.json"), keys.config_pubkey(), true}; }

  std::string feed(const std::string& version, const std::string& signature,
                   const std::string& payload_path = "/tavro-new") const {
    // The feed has exactly one platform entry, keyed by the current platform and pointing at the
    // payload path on the test server.
    Json doc = {{"version", version},
                {"notes", "Gyorsabb lejátszás"},
                {"pub_date", "2025-05-01T12:00:00Z"},
                {"platforms", {{platform, {{"url", server.url(payload_path)}, {"signature", signature}}}}}};
    return doc.dump();
  }

  // As a release is signed: the trusted comment names the payload's file and its version.
  std::string release_comment(const std::string& version) const {
    // For platform key P and version 0.3.0 this gives "file:tavro-P version:0.3.0".
    return "file:tavro-" + platform + " version:" + version;
  }
  std::string signed_by(const MinisignKeys& k, const std::string& content, const std::string& version = "0.3.0") {
    return signed_with(k, content, release_comment(version));
  }
  std::string signed_with(const MinisignKeys& k, const std::string& content, const std::string& trusted) {
    auto p = dir / "to-sign";
    tavro_test::write_file(p, content);
    // The .minisig text is base64-encoded for the feed, a form the verifier accepts.
    return tavro_test::base64(k.sign(p, false, trusted));
  }

  // A prefix test: any file starting with .tavro.update- makes this false, and so does an empty
  // directory.
  bool only_installed_file_in_dir() const {
    std::size_t n = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path()))
      if (e.path().filename().string().rfind(".tavro.update-", 0) == 0)
        return false;
      else
        ++n;
    return n > 0;
  }
};

TEST_F(UpdateFlowTest, OffersOnlyANewerVersion) {
  struct Case {
    const char* version;
    bool offered;
  };
  // With 0.2.0 running, a newer patch, a pre-release of a later version and a new major are
  // offered. The same version, the same version with build metadata, its own pre-release and an
  // older version are not.
  for (Case c : {Case{"0.2.1", true}, Case{"0.3.0-beta.1", true}, Case{"1.0.0", true}, Case{"0.2.0", false},
                 Case{"0.2.0+rebuild", false}, Case{"0.2.0-rc.9", false}, Case{"0.1.9", false}}) {
    SCOPED_TRACE(c.version);
    server.serve("/latest.json", feed(c.version, "sig"));
    auto found = check_for_update(config(), "0.2.0", platform);
    ASSERT_TRUE(found.ok()) << found.error().message;
    EXPECT_EQ(found.value().has_value(), c.offered);
    if (c.offered) {
      EXPECT_EQ(found.value()->version_text, c.version);
      EXPECT_EQ(found.value()->notes, "Gyorsabb lejátszás");
      EXPECT_EQ(found.value()->pub_date, "2025-05-01T12:00:00Z");
    }
  }
}

TEST_F(UpdateFlowTest, ReportsFeedFailures) {
  // A body that is not JSON is reported as an io error.
  server.serve("/latest.json", "not json");
  auto not_json = check_for_update(config(), "0.2.0", platform);
  ASSERT_FALSE(not_json.ok());
  EXPECT_EQ(not_json.error().kind, ErrorKind::io);
  server.serve("/latest.json", feed("0.3.0", "sig"));
  // A feed without an entry for the requested platform gives not_found, with the platform named in
  // the message.
  auto other_platform = check_for_update(config(), "0.2.0", "plan9-mips");
  ASSERT_FALSE(other_platform.ok());
  EXPECT_EQ(other_platform.error().kind, ErrorKind::not_found);
  EXPECT_EQ(other_platform.error().message, "the update feed offers nothing for plan9-mips");
  UpdaterConfig missing = config();
  missing.endpoint = server.url("/nothing.json");
  auto r = check_for_update(missing, "0.2.0", platform);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ErrorKind::io);
  // The notice shows the text: the server's own status is in it.
  EXPECT_NE(r.error().message.find("answered 404"), std::string::npos) << r.error().message;
}

TEST_F(UpdateFlowTest, InstallsAGoodlySignedPayloadOverTheProgram) {
  server.serve("/tavro-new", new_program);
  server.serve("/latest.json", feed("0.3.0", signed_by(keys, new_program)));
  auto found = check_for_update(config(), "0.2.0", platform);
  ASSERT_TRUE(found.ok() && found.value());
  std::optional<std::uint64_t> length;
  std::size_t received = 0;
  bool finished = false;
  // The hooks record the announced length and sum the chunk sizes, so both can be compared with
  // the payload size.
  FetchHooks hooks{[&](auto l) { length = l; }, [&](std::size_t n) { received += n; }};
  // The last argument is called when installation finishes; finished records that it was called.
  auto installed_ok = download_and_install(config(), *found.value(), installed, hooks, [&] { finished = true; });
  ASSERT_TRUE(installed_ok.ok()) << installed_ok.error().message;
  EXPECT_EQ(tavro_test::read_file(installed), new_program);
  EXPECT_EQ(length, new_program.size());
  EXPECT_EQ(received, new_program.size());
  EXPECT_TRUE(finished);
  struct stat st = {};
  ::stat(installed.c_str(), &st);
  // The replacement keeps mode 0755, so the program stays executable.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_TRUE(only_installed_file_in_dir());
}

TEST_F(UpdateFlowTest, RefusedPayloadsChangeNothingOnDisk) {
  struct Case {
    const char* name;
    std::string served;
    std::string signature;
  };
  // Cases: the payload altered after signing, a signature by a key other than the configured one,
  // and an empty signature. Each must give permission_denied and leave the old program with no
  // leftover files.
  const std::string good_sig = signed_by(keys, new_program);
  const std::vector<Case> cases = {
      {"tampered payload", new_program + "rm -rf ~\n", good_sig},
      {"signed by another key", new_program, signed_by(other, new_program)},
      {"no signature", new_program, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.serve("/tavro-new", c.served);
    server.serve("/latest.json", feed("0.3.0", c.signature));
    auto found = check_for_update(config(), "0.2.0", platform);
    ASSERT_TRUE(found.ok() && found.value());
    auto r = download_and_install(config(), *found.value(), installed, {});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, ErrorKind::permission_denied) << r.error().message;
    EXPECT_EQ(tavro_test::read_file(installed), old_program);
    EXPECT_TRUE(only_installed_file_in_dir());
  }
}

// A captured payload signed for one release cannot be offered as another.
TEST_F(UpdateFlowTest, RefusesAPayloadWhoseSignatureNamesAnotherRelease) {
  struct Case {
    const char* name;
    std::string offered;  // the feed's version
    std::string trusted;  // the signature's trusted comment
    bool installs;
  };
  // The trusted comment must name this platform's file and exactly the offered version. A missing,
  // repeated, foreign or pre-release field refuses the install. Field order, an added timestamp
  // and a leading v on the offered version do not matter.
  const std::vector<Case> cases = {
      {"an older build offered as newer", "99.0.0", release_comment("0.1.0"), false},
      {"another platform's file", "0.3.0", "file:tavro-plan9-mips version:0.3.0", false},
      {"no version named", "0.3.0", "file:tavro-" + platform, false},
      {"no file named", "0.3.0", "version:0.3.0", false},
      {"the tool's default comment", "0.3.0", "timestamp:1700000000\tfile:tavro\thashed", false},
      {"a free-text comment", "0.3.0", "tavro 0.3.0", false},
      {"the version named twice", "0.3.0", release_comment("0.3.0") + " version:0.1.0", false},
      {"a pre-release is not its release", "0.3.0", release_comment("0.3.0-rc.1"), false},
      {"a leading v on either side", "v0.3.0", release_comment("0.3.0"), true},
      {"fields in another order, a timestamp beside them", "0.3.0",
       "timestamp:1700000000 version:0.3.0 file:tavro-" + platform, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The old program is rewritten each round because an accepted case replaces it.
    tavro_test::write_file(installed, old_program);
    server.serve("/tavro-new", new_program);
    server.serve("/latest.json", feed(c.offered, signed_with(keys, new_program, c.trusted)));
    auto found = check_for_update(config(), "0.2.0", platform);
    ASSERT_TRUE(found.ok() && found.value()) << (found.ok() ? "" : found.error().message);
    auto r = download_and_install(config(), *found.value(), installed, {});
    EXPECT_EQ(r.ok(), c.installs) << (r.ok() ? "" : r.error().message);
    EXPECT_EQ(tavro_test::read_file(installed), c.installs ? new_program : old_program);
    if (!c.installs) {
      EXPECT_EQ(r.error().kind, ErrorKind::permission_denied) << r.error().message;
    }
    EXPECT_TRUE(only_installed_file_in_dir());
  }
}

TEST_F(UpdateFlowTest, AddressesMustBeHttpsOrLoopbackInTestBuilds) {
  EXPECT_TRUE(check_update_url("https://updates.tavro.app/latest.json", false).ok());
  EXPECT_FALSE(check_update_url("http://updates.tavro.app/latest.json", true).ok());
  EXPECT_FALSE(check_update_url("http://127.0.0.1:8080/latest.json", false).ok());
  EXPECT_TRUE(check_update_url("http://127.0.0.1:8080/latest.json", true).ok());
  EXPECT_TRUE(check_update_url("http://localhost/latest.json", true).ok());
  EXPECT_FALSE(check_update_url("http://127.0.0.1.evil.example/latest.json", true).ok());
  EXPECT_FALSE(check_update_url("http://localhost@evil.example/latest.json", true).ok());
  // The host decides, read from the parsed address: what stands before '@' is user info.
  EXPECT_FALSE(check_update_url("http://127.0.0.1:1@host/", true).ok());
  EXPECT_FALSE(check_update_url("http://127.0.0.1@evil.example:80/latest.json", true).ok());
  EXPECT_FALSE(check_update_url("http://[::1]@evil.example/latest.json", true).ok());
  EXPECT_TRUE(check_update_url("http://[::1]:8080/latest.json", true).ok());
  EXPECT_TRUE(check_update_url("http://LOCALHOST:8080/latest.json", true).ok());
  EXPECT_TRUE(check_update_url("HTTPS://updates.tavro.app/latest.json", false).ok());
  // An https address without an authority is refused, as are text that is no URL and file
  // addresses.
  EXPECT_FALSE(check_update_url("https:///latest.json", false).ok());
  EXPECT_FALSE(check_update_url("https:updates.tavro.app/latest.json", false).ok());
  EXPECT_FALSE(check_update_url("not a url", true).ok());
  EXPECT_FALSE(check_update_url("file:///etc/passwd", true).ok());
  // A feed may not point the download at plain HTTP elsewhere.
  server.serve("/latest.json", Json{{"version", "0.3.0"},
                                    {"platforms", {{platform, {{"url", "http://example.com/x"}, {"signature", "s"}}}}}}
                                   .dump());
  // The download address in the feed is held to the same rule, so the whole check fails.
  EXPECT_FALSE(check_for_update(config(), "0.2.0", platform).ok());
}

}  // namespace
}  // namespace shell::plugins::updater
