// The script bridge's routing: the authority before plugins, the dispatcher for the rest,
// the status of each kind of answer, and the CORS headers.

#include <gtest/gtest.h>

#include "shell/ipc/error_status.h"
#include "shell/ipc/ipc_bridge.h"
#include "support/fake_app.h"
#include "support/fake_request.h"

namespace {

using shell::Json;

using test_support::FakeRequest;

// Static bytes, so the buffer answer can point at them with no owner. The test later checks that
// the answer's data pointer is this very array.
const std::uint8_t kBufferBytes[] = {9, 8};

// Answers by command name and returns false for a name it does not know, which the bridge reports
// as not found. "silent" claims the call but never answers.
class EchoPlugin final : public shell::Plugin {
 public:
  std::string name() const override { return "echo"; }
  bool invoke(shell::AppHandle&, const std::string& command, shell::Invoke& call) override {
    // Recorded on every call, so tests can check what the bridge said about the caller.
    last_origin = call.origin;
    if (command == "json")
      call.responder->resolve(call.args);
    else if (command == "bytes")
      call.responder->resolve_bytes(shell::Bytes{1, 2, 3});
    else if (command == "buffer")
      call.responder->resolve_buffer(shell::ByteBuffer(kBufferBytes, 2, nullptr));
    else if (command == "fail")
      call.responder->reject(failure);
    else if (command == "silent") {
    } else
      return false;
    return true;
  }
  shell::InvokeOrigin last_origin;
  // ARejectionsStatusIsItsKinds changes this for each case, to check each kind's status.
  shell::Error failure = shell::make_error(shell::ErrorKind::scope_denied, "forbidden path: /etc/passwd");
};

// Allows the echo plugin only, with any command but "denied", and only from a local page in window
// "main". A refusal names the command, and the tests compare that text word for word.
class OnlyEchoFromMain final : public shell::CommandAuthority {
 public:
  shell::AuthorityDecision decide(std::string_view plugin, std::string_view command,
                                  const shell::InvokeOrigin& origin) const override {
    shell::AuthorityDecision d;
    d.allowed = plugin == "echo" && command != "denied" && origin.local && origin.window_label == "main";
    if (!d.allowed)
      d.refusal = shell::make_error(shell::ErrorKind::permission_denied,
                                    "not allowed by the permission set: " + std::string(command));
    return d;
  }
};

class IpcBridgeTest : public ::testing::Test {
 protected:
  // Wires the bridge to the fake app, this authority, the echo plugin and a dispatcher. It then
  // takes the token of a first load of "main", so every request made later carries it.
  IpcBridgeTest() {
    shell::IpcBridge::Routes routes;
    routes.app = &app;
    routes.authority = &authority;
    routes.plugins["echo"] = &plugin;
    routes.dispatcher = [this](shell::Invoke& call, shell::AppHandle&) {
      // Only "own_command" is handled. Returning false for anything else is how the dispatcher
      // says it does not know the command.
      if (call.command != "own_command") return false;
      dispatched = call.args;
      call.responder->resolve(nullptr);
      return true;
    };
    // Runs the function at once on the calling thread, so whatever the bridge posts has run by the
    // time handle returns and a test can read the answer straight away.
    routes.post_to_main = [](std::function<void()> fn) { fn(); };
    routes.is_app_origin = [](const std::string& url) { return url.starts_with("tavro://localhost/"); };
    routes.loads = &loads;
    // Records each observed call with its refusal text, which is empty when the call was allowed.
    routes.observe = [this](const shell::Invoke& call, const std::string& refusal) {
      observed.push_back({call.command, call.args, refusal});
    };
    routes.stored_local_files = [this](const std::vector<std::string>& urls) { stored.push_back(urls); };
    bridge = std::make_unique<shell::IpcBridge>(std::move(routes));
    token = new_load();
  }

  // The page's document is committed and its bridge script asks for the token.
  std::string new_load(const std::string& label = "main") {
    loads.begin(label);
    auto ask = std::make_shared<FakeRequest>("POST", "/", "", "tavro://localhost/", label);
    bridge->handle(ask);
    EXPECT_EQ(ask->answer.status, 200) << ask->text();
    return Json::parse(ask->text(), nullptr, false).value("token", "");
  }

  // Builds a request carrying the current token but does not send it, so a test can change or
  // remove headers first.
  std::shared_ptr<FakeRequest> request(const std::string& command, const std::string& body = "{}",
                                       std::string page = "tavro://localhost/", std::string label = "main") {
    auto r = std::make_shared<FakeRequest>("POST", "/" + command, body, std::move(page), std::move(label));
    r->headers[shell::kPageTokenHeader] = token;
    return r;
  }

  // Builds and sends at once, for requests that need no changes.
  std::shared_ptr<FakeRequest> post(const std::string& command, const std::string& body = "{}",
                                    std::string page = "tavro://localhost/", std::string label = "main") {
    auto r = request(command, body, std::move(page), std::move(label));
    bridge->handle(r);
    return r;
  }

  struct Observed {
    std::string command;
    Json args;
    std::string refusal;
  };
  std::vector<Observed> observed;
  std::vector<std::vector<std::string>> stored;  // as each answered token ask told
  test_support::FakeApp app;
  shell::PageLoads loads;
  std::string token;
  OnlyEchoFromMain authority;
  EchoPlugin plugin;
  Json dispatched;
  std::unique_ptr<shell::IpcBridge> bridge;
};

TEST_F(IpcBridgeTest, AnswersJsonBytesAndRejections) {
  // The command in the path is percent-decoded before routing: %3A and %7C turn this into
  // "plugin:echo|json".
  auto json = post("plugin%3Aecho%7Cjson", R"({"a": [1, "b"]})");
  EXPECT_EQ(json->answer.status, 200);
  EXPECT_EQ(json->answer.content_type, "application/json");
  EXPECT_EQ(Json::parse(json->text()), Json::parse(R"({"a": [1, "b"]})"));
  // The CORS header names the app's origin without the trailing slash, on success and on rejection
  // alike.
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
  // The body stays empty: the bytes travel only in shared_body.
  EXPECT_TRUE(buffer->answer.body.empty());

  auto failed = post("plugin:echo|fail");
  EXPECT_EQ(failed->answer.status, 403);
  EXPECT_EQ(failed->text(), "forbidden path: /etc/passwd");
  EXPECT_EQ(failed->answer_header("Access-Control-Allow-Origin"), "tavro://localhost");

  // A plugin that drops the call without answering still ends the request.
  auto silent = post("plugin:echo|silent");
  // Exactly one answer, a 500, even though the plugin never answered.
  EXPECT_EQ(silent->answers, 1);
  EXPECT_EQ(silent->answer.status, 500);
}

// The status comes from the kind alone; the body is the message as the command gave it.
TEST_F(IpcBridgeTest, ARejectionsStatusIsItsKinds) {
  using shell::ErrorKind;
  struct Case {
    ErrorKind kind;
    int status;
  } cases[] = {
      {ErrorKind::invalid_argument, 400},
      {ErrorKind::not_found, 404},
      {ErrorKind::permission_denied, 403},
      {ErrorKind::scope_denied, 403},
      {ErrorKind::invalid_state, 409},
      {ErrorKind::unsupported, 501},
      {ErrorKind::io, 500},
      {ErrorKind::internal, 500},
  };
  // Checks the mapping both directly and end to end: the status comes from the kind, the body is
  // plain UTF-8 text with the message unchanged (non-ASCII included), and CORS is sent on every
  // rejection.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(shell::http_status(c.kind), c.status);
    plugin.failure = shell::make_error(c.kind, "the same text for every kind: \"ő\"");
    auto failed = post("plugin:echo|fail");
    EXPECT_EQ(failed->answer.status, c.status);
    EXPECT_EQ(failed->answer.content_type, "text/plain; charset=utf-8");
    EXPECT_EQ(failed->text(), "the same text for every kind: \"ő\"");
    EXPECT_EQ(failed->answer_header("Access-Control-Allow-Origin"), "tavro://localhost");
  }
}

// Only plugin commands that reach the authority are heard. "own_command" goes to the dispatcher
// and "plugin:nobody" names no plugin, so neither appears; the denied call is heard with its
// refusal.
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

// Unknown plugins, unknown commands and a command with no "|" are 404. The authority's refusals,
// for another window or a remote page, are 403 with its text. Own command names match exactly, so
// "Own_command" is unknown, and a remote page may not call own commands at all.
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
  // The dispatcher's null result comes back as the JSON text "null".
  EXPECT_EQ(own->text(), "null");
  EXPECT_EQ(dispatched, Json::parse(R"({"title": "x"})"));
}

// A correct token is not enough when the Origin header names another site, an opaque origin
// ("null"), or a look-alike that only begins with the app's host. In none of these may a plugin or
// an own command run.
TEST_F(IpcBridgeTest, AFrameOfAnotherSiteInsideTheAppPageIsNotTheApp) {
  for (const char* sender : {"https://example.com", "null", "tavro://localhost.evil"}) {
    SCOPED_TRACE(sender);
    auto plugin_call = request("plugin:echo|json");
    plugin_call->headers["Origin"] = sender;
    bridge->handle(plugin_call);
    EXPECT_EQ(plugin_call->answer.status, 403);
    auto own = request("own_command");
    own->headers["Origin"] = sender;
    bridge->handle(own);
    EXPECT_EQ(own->answer.status, 403);
  }
  // The dispatcher never ran for any of them.
  EXPECT_TRUE(dispatched.is_null());
}

// Each case alters one header of an otherwise good request, and every case must be refused for
// both kinds of command. The token with one byte more shows that the comparison covers the whole
// token, not a prefix.
TEST_F(IpcBridgeTest, OnlyTheCurrentLoadsTokenWithTheAppsOriginIsTheApp) {
  const std::string first = token;
  struct Case {
    const char* name;
    std::map<std::string, std::string> headers;  // replaced or, with an empty value, removed
  } cases[] = {
      {"no Origin (a no-cors request or a worker)", {{"Origin", ""}}},
      {"no token", {{shell::kPageTokenHeader, ""}}},
      {"a guessed token", {{shell::kPageTokenHeader, std::string(first.size(), '0')}}},
      {"the token with a byte more", {{shell::kPageTokenHeader, first + "0"}}},
      {"another site with the token", {{"Origin", "https://example.com"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* command : {"own_command", "plugin:echo|json"}) {
      auto r = request(command);
      for (const auto& [name, value] : c.headers) {
        if (value.empty())
          r->headers.erase(name);
        else
          r->headers[name] = value;
      }
      bridge->handle(r);
      EXPECT_EQ(r->answer.status, 403) << command;
    }
  }
  EXPECT_TRUE(dispatched.is_null());

  // A reload: the old document's token no longer works, the new one's does.
  token = new_load();
  // A new load hands out a new token, and the first load's token is refused from then on.
  EXPECT_NE(token, first);
  auto stale = request("own_command");
  stale->headers[shell::kPageTokenHeader] = first;
  bridge->handle(stale);
  EXPECT_EQ(stale->answer.status, 403);
  EXPECT_EQ(post("own_command")->answer.status, 200);
  EXPECT_EQ(post("plugin:echo|json")->answer.status, 200);
  // The plugin is told the load number that the current token belongs to. The non-zero check makes
  // sure check() found it, rather than value_or supplying 0.
  EXPECT_EQ(plugin.last_origin.load, loads.check("main", token).value_or(0));
  EXPECT_NE(plugin.last_origin.load, 0u);
}

TEST_F(IpcBridgeTest, ALoadsTokenGoesOnlyToItsFirstAskFromTheAppsPage) {
  auto again = std::make_shared<FakeRequest>("POST", "/", "");
  bridge->handle(again);
  // The fixture's own ask already took this load's token, so a second ask is refused with a
  // message saying so.
  EXPECT_EQ(again->answer.status, 403);
  EXPECT_EQ(again->text(), "the page's token has been handed out already");
  EXPECT_EQ(again->answer_header("Access-Control-Allow-Origin"), "tavro://localhost");

  // A new load of "main" now has a token to give, and asks from the wrong origin must not use it
  // up.
  loads.begin("main");
  struct Case {
    const char* name;
    std::string origin;
    std::string page;
  } refused[] = {
      {"no Origin", "", "tavro://localhost/"},
      {"a frame of another site", "http://127.0.0.1:8000", "tavro://localhost/"},
      {"a remote page", "https://example.com", "https://example.com/"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    auto ask = std::make_shared<FakeRequest>("POST", "/", "", c.page);
    // An empty origin means the header is removed rather than sent empty.
    if (c.origin.empty())
      ask->headers.erase("Origin");
    else
      ask->headers["Origin"] = c.origin;
    bridge->handle(ask);
    EXPECT_EQ(ask->answer.status, 403);
  }
  // None of those used the new load up: the app page's own ask still gets it.
  auto own = std::make_shared<FakeRequest>("POST", "/", "");
  bridge->handle(own);
  ASSERT_EQ(own->answer.status, 200);
  Json claim = Json::parse(own->text());
  // The token is 64 characters, and the load number comes back as an unsigned JSON number.
  EXPECT_EQ(claim["token"].get<std::string>().size(), 64u);
  EXPECT_TRUE(claim["load"].is_number_unsigned());
  // A window that has shown no document yet has nothing to hand out.
  auto other = std::make_shared<FakeRequest>("POST", "/", "", "tavro://localhost/", "other");
  // "other" never had a load begun, so it has no token to give.
  bridge->handle(other);
  EXPECT_EQ(other->answer.status, 403);
}

// The document-start script's list goes with the one ask a load gets answered; a later ask, or
// one from a frame of another site, tells the shell nothing.
TEST_F(IpcBridgeTest, StoredLocalFilesAreHeardOnlyWithAnAnsweredTokenAsk) {
  // The fixture's ask had no body, so its list is empty.
  ASSERT_EQ(stored.size(), 1u);  // the fixture's load, asked with no body
  EXPECT_TRUE(stored[0].empty());
  // A list that mixes strings with a number and a null; only the strings are expected back, in
  // their order.
  const std::string body = R"({"stored": ["http://127.0.0.1:1/s/%2Fa.png", 7, null, "http://127.0.0.1:1/s/%2Fb.png"]})";
  auto again = std::make_shared<FakeRequest>("POST", "/", body);
  bridge->handle(again);
  EXPECT_EQ(again->answer.status, 403);
  loads.begin("main");
  auto frame = std::make_shared<FakeRequest>("POST", "/", body);
  frame->headers["Origin"] = "http://127.0.0.1:8000";
  bridge->handle(frame);
  EXPECT_EQ(frame->answer.status, 403);
  // Refused asks pass nothing on, whether it is a second ask for a load or one from a frame of
  // another site: stored still holds one list.
  EXPECT_EQ(stored.size(), 1u);

  auto own = std::make_shared<FakeRequest>("POST", "/", body);
  bridge->handle(own);
  ASSERT_EQ(own->answer.status, 200);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[1], (std::vector<std::string>{"http://127.0.0.1:1/s/%2Fa.png", "http://127.0.0.1:1/s/%2Fb.png"}));

  // A body that is not JSON, holds no list under "stored", or is not an object still gets the
  // token, and the shell hears an empty list.
  for (const std::string& nothing : {std::string("not json"), std::string(R"({"stored": "x"})"), std::string("[1]")}) {
    SCOPED_TRACE(nothing);
    loads.begin("main");
    const std::size_t heard = stored.size();
    auto ask = std::make_shared<FakeRequest>("POST", "/", nothing);
    bridge->handle(ask);
    ASSERT_EQ(ask->answer.status, 200);
    ASSERT_EQ(stored.size(), heard + 1);
    EXPECT_TRUE(stored.back().empty());
  }
}

// A preflight OPTIONS gets 204 with the CORS headers, the token header among the allowed ones. A
// body that is not JSON is 400, a GET is 405, and an empty body counts as an empty object.
TEST_F(IpcBridgeTest, PreflightBadBodiesAndMethods) {
  auto preflight = std::make_shared<FakeRequest>("OPTIONS", "/own_command", "");
  bridge->handle(preflight);
  EXPECT_EQ(preflight->answer.status, 204);
  EXPECT_EQ(preflight->answer_header("Access-Control-Allow-Origin"), "tavro://localhost");
  EXPECT_EQ(preflight->answer_header("Access-Control-Allow-Headers"), "Content-Type, Tavro-Token");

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
