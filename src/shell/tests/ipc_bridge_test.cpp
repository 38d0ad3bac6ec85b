// The script bridge's routing: the authority before plugins, the dispatcher for the rest,
// the status of each kind of answer, and the CORS headers.

#include <gtest/gtest.h>

#include "shell/ipc/ipc_bridge.h"
#include "support/fake_app.h"

namespace {

using shell::Json;

class FakeRequest final : public shell::platform::SchemeRequest {
 public:
  FakeRequest(std::string method, std::string path, std::string body, std::string page = "tavro://localhost/",
              std::string label = "main")
      : method_(std::move(method)), path_(std::move(path)), body_(std::move(body)), page_(std::move(page)),
        label_(std::move(label)) {}
  std::string path() const override { return path_; }
  std::string method() const override { return method_; }
  shell::Bytes body() override { return shell::Bytes(body_.begin(), body_.end()); }
  std::string header(const std::string& name) const override { return name == "Origin" ? origin : ""; }
  std::string origin = "tavro://localhost";
  std::string page_uri() const override { return page_; }
  std::string window_label() const override { return label_; }
  void respond(shell::platform::SchemeResponse response) override {
    ++answers;
    answer = std::move(response);
  }
  std::string text() const { return std::string(answer.body.begin(), answer.body.end()); }
  std::string answer_header(const std::string& name) const {
    for (const auto& [key, value] : answer.headers) {
      if (key == name) return value;
    }
    return "";
  }

  shell::platform::SchemeResponse answer;
  int answers = 0;

 private:
  std::string method_, path_, body_, page_, label_;
};

const std::uint8_t kBufferBytes[] = {9, 8};

class EchoPlugin final : public shell::Plugin {
 public:
  std::string name() const override { return "echo"; }
  bool invoke(shell::AppHandle&, const std::string& command, shell::Invoke& call) override {
    last_origin = call.origin;
    if (command == "json") call.responder->resolve(call.args);
    else if (command == "bytes") call.responder->resolve_bytes(shell::Bytes{1, 2, 3});
    else if (command == "buffer") call.responder->resolve_buffer(shell::ByteBuffer(kBufferBytes, 2, nullptr));
    else if (command == "fail") call.responder->reject("forbidden path: /etc/passwd");
    else if (command == "silent") {}
    else return false;
    return true;
  }
  shell::InvokeOrigin last_origin;
};

class OnlyEchoFromMain final : public shell::CommandAuthority {
 public:
  shell::AuthorityDecision decide(std::string_view plugin, std::string_view command,
                                  const shell::InvokeOrigin& origin) const override {
    shell::AuthorityDecision d;
    d.allowed = plugin == "echo" && command != "denied" && origin.local && origin.window_label == "main";
    if (!d.allowed) d.refusal = "not allowed by the permission set: " + std::string(command);
    return d;
  }
};

class IpcBridgeTest : public ::testing::Test {
 protected:
  IpcBridgeTest() {
    shell::IpcBridge::Routes routes;
    routes.app = &app;
    routes.authority = &authority;
    routes.plugins["echo"] = &plugin;
    routes.dispatcher = [this](shell::Invoke& call, shell::AppHandle&) {
      if (call.command != "own_command") return false;
      dispatched = call.args;
      call.responder->resolve(nullptr);
      return true;
    };
    routes.post_to_main = [](std::function<void()> fn) { fn(); };
    routes.is_app_origin = [](const std::string& url) { return url.starts_with("tavro://localhost/"); };
    routes.observe = [this](const shell::Invoke& call, const std::string& refusal) {
      observed.push_back({call.command, call.args, refusal});
    };
    bridge = std::make_unique<shell::IpcBridge>(std::move(routes));
  }

  std::shared_ptr<FakeRequest> post(const std::string& command, const std::string& body = "{}",
                                    std::string page = "tavro://localhost/", std::string label = "main") {
    auto request = std::make_shared<FakeRequest>("POST", "/" + command, body, std::move(page), std::move(label));
    bridge->handle(request);
    return request;
  }

  struct Observed {
    std::string command;
    Json args;
    std::string refusal;
  };
  std::vector<Observed> observed;
  test_support::FakeApp app;
  OnlyEchoFromMain authority;
  EchoPlugin plugin;
  Json dispatched;
  std::unique_ptr<shell::IpcBridge> bridge;
};

TEST_F(IpcBridgeTest, AnswersJsonBytesAndRejections) {
  auto json = post("plugin%3Aecho%7Cjson", R"({"a": [1, "b"]})");
  EXPECT_EQ(json->answer.status, 200);
  EXPECT_EQ(json->answer.content_type, "application/json");
  EXPECT_EQ(Json::parse(json->text()), Json::parse(R"({"a": [1, "b"]})"));
  EXPECT_EQ(json->answer_header("Access-Control-Allow-Origin"), "tavro://localhost");
  EXPECT_EQ(plugin.last_origin.window_label, "main");
  EXPECT_TRUE(plugin.last_origin.local);

  auto bytes = post("plugin:echo|bytes");
  EXPECT_EQ(bytes->answer.status, 200);
  EXPECT_EQ(bytes->answer.content_type, "application/octet-stream");
  EXPECT_EQ(bytes->answer.body, (shell::Bytes{1, 2, 3}));

  // A buffer answer is passed on as it is, not copied into the body.
  auto buffer = post("plugin:echo|buffer");
  EXPECT_EQ(buffer->answer.status, 200);
  EXPECT_EQ(buffer->answer.content_type, "application/octet-stream");
  ASSERT_TRUE(buffer->answer.shared_body);
  EXPECT_EQ(buffer->answer.shared_body->data(), kBufferBytes);
  EXPECT_EQ(buffer->answer.shared_body->size(), 2u);
  EXPECT_TRUE(buffer->answer.body.empty());

  auto failed = post("plugin:echo|fail");
  EXPECT_EQ(failed->answer.status, 400);
  EXPECT_EQ(failed->text(), "forbidden path: /etc/passwd");
  EXPECT_EQ(failed->answer_header("Access-Control-Allow-Origin"), "tavro://localhost");

  // A plugin that drops the call without answering still ends the request.
  auto silent = post("plugin:echo|silent");
  EXPECT_EQ(silent->answers, 1);
  EXPECT_EQ(silent->answer.status, 500);
}

TEST_F(IpcBridgeTest, ObserverHearsPluginCommandsWithTheirRefusal) {
  post("plugin:echo|json", R"({"url": "https://example.org/"})");
  post("plugin:echo|denied", R"({"url": "https://example.org/"})");
  post("own_command");
  post("plugin:nobody|json");
  ASSERT_EQ(observed.size(), 2u);
  EXPECT_EQ(observed[0].command, "plugin:echo|json");
  EXPECT_EQ(observed[0].args, Json::parse(R"({"url": "https://example.org/"})"));
  EXPECT_EQ(observed[0].refusal, "");
  EXPECT_EQ(observed[1].command, "plugin:echo|denied");
  EXPECT_EQ(observed[1].refusal, "not allowed by the permission set: denied");
}

TEST_F(IpcBridgeTest, RoutingAndRefusals) {
  struct Case {
    const char* name;
    std::string command;
    std::string page;
    std::string label;
    int status;
    std::string text;
  } cases[] = {
      {"unknown plugin", "plugin:nothing|x", "tavro://localhost/", "main", 404, "command plugin:nothing|x not found"},
      {"unknown plugin command", "plugin:echo|nothing", "tavro://localhost/", "main", 404,
       "command plugin:echo|nothing not found"},
      {"no bar", "plugin:echo", "tavro://localhost/", "main", 404, "command plugin:echo not found"},
      {"refused by the authority", "plugin:echo|denied", "tavro://localhost/", "main", 403,
       "not allowed by the permission set: denied"},
      {"another window", "plugin:echo|json", "tavro://localhost/", "other", 403,
       "not allowed by the permission set: json"},
      {"a remote page", "plugin:echo|json", "https://example.com/", "main", 403,
       "not allowed by the permission set: json"},
      {"unknown own command", "Own_command", "tavro://localhost/", "main", 404, "command Own_command not found"},
      {"own command from a remote page", "own_command", "https://example.com/", "main", 403,
       "command own_command is only allowed from the app's own pages"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = post(c.command, "{}", c.page, c.label);
    EXPECT_EQ(answer->answer.status, c.status);
    EXPECT_EQ(answer->text(), c.text);
  }
  auto own = post("own_command", R"({"title": "x"})");
  EXPECT_EQ(own->answer.status, 200);
  EXPECT_EQ(own->text(), "null");
  EXPECT_EQ(dispatched, Json::parse(R"({"title": "x"})"));
}

TEST_F(IpcBridgeTest, AFrameOfAnotherSiteInsideTheAppPageIsNotTheApp) {
  for (const char* sender : {"https://example.com", "null", "tavro://localhost.evil"}) {
    SCOPED_TRACE(sender);
    auto plugin_call = std::make_shared<FakeRequest>("POST", "/plugin:echo|json", "{}");
    plugin_call->origin = sender;
    bridge->handle(plugin_call);
    EXPECT_EQ(plugin_call->answer.status, 403);
    auto own = std::make_shared<FakeRequest>("POST", "/own_command", "{}");
    own->origin = sender;
    bridge->handle(own);
    EXPECT_EQ(own->answer.status, 403);
  }
  EXPECT_TRUE(dispatched.is_null());
}

TEST_F(IpcBridgeTest, PreflightBadBodiesAndMethods) {
  auto preflight = std::make_shared<FakeRequest>("OPTIONS", "/own_command", "");
  bridge->handle(preflight);
  EXPECT_EQ(preflight->answer.status, 204);
  EXPECT_EQ(preflight->answer_header("Access-Control-Allow-Origin"), "tavro://localhost");
  EXPECT_EQ(preflight->answer_header("Access-Control-Allow-Headers"), "Content-Type");

  auto bad = post("own_command", "{not json");
  EXPECT_EQ(bad->answer.status, 400);
  auto get = std::make_shared<FakeRequest>("GET", "/own_command", "");
  bridge->handle(get);
  EXPECT_EQ(get->answer.status, 405);
  auto empty = post("own_command", "");
  EXPECT_EQ(empty->answer.status, 200);
  EXPECT_EQ(dispatched, Json::object());
}

}  // namespace
