// Every registered command, through the real bridge, the real plugins and the program's
// dispatcher, with arguments that are wrong in every way the page or a hostile frame can send:
// each call is answered exactly once, and a decoding failure names the command and the parameter.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/dispatcher.h"
#include "app/states.h"
#include "shell/ipc/ipc_bridge.h"
#include "shell/ipc/request_decoding.h"
#include "shell/plugins/plugins.h"
#include "support/fake_app.h"
#include "support/fake_request.h"

namespace {

using shell::Json;
using test_support::FakeRequest;

// Lets every plugin command through, so each plugin's own decoding is what is tried.
class AllowAll final : public shell::CommandAuthority {
 public:
  // Every decision is an allow with no other fields set, whatever the command, plugin or origin,
  // so any refusal seen in these tests comes from argument decoding or from the command itself.
  shell::AuthorityDecision decide(std::string_view, std::string_view, const shell::InvokeOrigin&) const override {
    shell::AuthorityDecision allowed;
    allowed.allowed = true;
    return allowed;
  }
};

// Chooses which list wrong_values returns; Any gets an empty list, so an Any parameter is tried
// only with undecodable bytes and with a huge string.
enum class Kind { String, Boolean, Id, Target, Options, Any };

// One argument: name is the JSON key, required decides whether the first test also sends the key
// missing, and good is the value good_args fills in so that only the parameter under test is
// wrong.
struct Param {
  std::string name;
  Kind kind;
  bool required;
  Json good;
};

struct Command {
  std::string name;     // as the page sends it
  std::string decoder;  // the command name the rejection texts use
  // May be empty; a command with no params is then exercised only by the body-shape test, since
  // the other two tests loop over params.
  std::vector<Param> params;
};

const std::vector<Command>& commands() {
  // A function-local static built by an immediately invoked lambda, so the table is made once, on
  // first call, and shared by every test.
  static const std::vector<Command> all = [] {
    std::vector<Command> out;
    for (const char* c : {"minimize", "toggle_maximize", "close", "start_dragging", "internal_toggle_maximize"}) {
      // The five window commands share one optional string label, so one loop builds them; the
      // page name carries the plugin:window| prefix while the decoder name is the bare command.
      out.push_back({std::string("plugin:window|") + c, c, {{"label", Kind::String, false, "main"}}});
    }
    out.push_back({"plugin:event|listen",
                   "listen",
                   {{"event", Kind::String, true, "media-next"},
                    {"target", Kind::Target, false, Json{{"kind", "Any"}}},
                    {"handler", Kind::Id, true, 7}}});
    out.push_back({"plugin:event|unlisten",
                   "unlisten",
                   {{"event", Kind::String, true, "media-next"}, {"eventId", Kind::Id, true, 1}}});
    out.push_back({"plugin:event|emit",
                   "emit",
                   {{"event", Kind::String, true, "media-next"}, {"payload", Kind::Any, false, nullptr}}});
    out.push_back({"plugin:dialog|open", "open", {{"options", Kind::Options, false, Json{{"multiple", true}}}}});
    out.push_back({"plugin:fs|read_file", "read_file", {{"path", Kind::String, true, "/nowhere/a.mp3"}}});
    out.push_back({"plugin:opener|open_url", "open_url", {{"url", Kind::String, true, "https://example.org/"}}});
    out.push_back({"plugin:updater|check", "check", {}});
    out.push_back({"plugin:updater|download_and_install",
                   "download_and_install",
                   {{"rid", Kind::Id, true, 1}, {"onEvent", Kind::Id, true, 2}}});
    out.push_back({"plugin:process|restart", "restart", {}});
    out.push_back({"update_now_playing",
                   "update_now_playing",
                   {{"title", Kind::String, true, "Dal"},
                    {"artist", Kind::String, true, "Eloado"},
                    {"isPlaying", Kind::Boolean, true, true}}});
    out.push_back({"update_discord_presence",
                   "update_discord_presence",
                   {{"title", Kind::String, true, "Dal"},
                    {"artist", Kind::String, true, "Eloado"},
                    {"cover", Kind::String, true, ""},
                    {"isPlaying", Kind::Boolean, true, false}}});
    return out;
  }();
  return all;
}

// Values that the parameter's decoder must refuse.
std::vector<Json> wrong_values(Kind kind) {
  // An object nesting objects and an array five levels down, so an id is also offered a structured
  // value that is short but not flat.
  const Json deep_object = Json::parse(R"({"a": {"b": {"c": [1, {"d": null}]}}})");
  switch (kind) {
    case Kind::String:
      // Every JSON type other than a string, including an array holding one string, which must not
      // be unwrapped into its element.
      return {nullptr, 1, -2.5, true, Json::array(), Json::object(), Json::array({"a"})};
    case Kind::Boolean:
      // The numbers 1 and 0 and the texts "true" and "false" are all wrong, so no truthiness or
      // text-to-boolean coercion may be accepted.
      return {nullptr, 1, 0, "true", "false", Json::array(), Json::object()};
    case Kind::Id:
      return {nullptr, -1, 1.5, "1", true, 4294967296ull, Json::array({1}), Json::object(), deep_object};
    case Kind::Target:
      // A bare "Any", an array wrapping it, a kind of another type or value, and an object with no
      // kind are all expected to be refused.
      return {nullptr,
              1,
              "Any",
              Json::array({"Any"}),
              Json::object(),
              Json{{"kind", 1}},
              Json{{"kind", nullptr}},
              Json{{"kind", Json::array()}},
              Json{{"kind", "Window"}},
              Json{{"label", "main"}}};
    case Kind::Options:
      // Null is not in this list, so a null options value is not expected to be refused; the
      // filter cases each break one level: filters not an array, an item not an object, a name not
      // a string, an extension not a string.
      return {1,
              "x",
              Json::array(),
              Json{{"multiple", "yes"}},
              Json{{"filters", 3}},
              Json{{"filters", Json::array({1})}},
              Json{{"filters", Json::array({Json{{"name", 1}}})}},
              Json{{"filters", Json::array({Json{{"name", "a"}, {"extensions", Json::array({1})}}})}}};
    case Kind::Any:
      return {};
  }
  // Reached only if kind holds a value outside the named enumerators.
  return {};
}

Json good_args(const Command& command) {
  Json args = Json::object();
  // Fills every parameter, optional ones too, so the arguments differ from a valid call only where
  // a test overwrites or erases one key.
  for (const Param& p : command.params) args[p.name] = p.good;
  return args;
}

// nested(3) is "[[[]]]": depth levels of empty arrays in 2 * depth bytes, with no value at the
// bottom.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

class MalformedArgs : public ::testing::Test {
 protected:
  MalformedArgs() {
    // Registers both states the app's dispatcher looks up; without them the app commands could
    // fail before decoding is reached.
    app.table.manage(std::make_shared<app::MediaControlsState>());
    app.table.manage(std::make_shared<app::DiscordState>());
    plugins.push_back(shell::plugins::make_window_plugin());
    plugins.push_back(shell::plugins::make_event_plugin());
    plugins.push_back(shell::plugins::make_dialog_plugin());
    plugins.push_back(shell::plugins::make_fs_plugin());
    plugins.push_back(shell::plugins::make_opener_plugin(true));
    plugins.push_back(shell::plugins::make_updater_plugin(Json::object(), "0.2.0"));
    plugins.push_back(shell::plugins::make_process_plugin());
    shell::IpcBridge::Routes routes;
    routes.app = &app;
    routes.authority = &authority;
    for (const auto& plugin : plugins) routes.plugins.emplace(plugin->name(), plugin.get());
    routes.dispatcher = app::handle_invoke;
    // Runs posted work at once on the calling thread, so the answer count checked in send is final
    // as soon as handle returns.
    routes.post_to_main = [](std::function<void()> fn) { fn(); };
    routes.is_app_origin = [](const std::string& url) { return url.starts_with("tavro://localhost/"); };
    routes.loads = &loads;
    bridge = std::make_unique<shell::IpcBridge>(std::move(routes));
    // The load must begin before it can be claimed; claim hands back the token that send puts into
    // the page-token header of each request.
    loads.begin("main");
    token = loads.claim("main")->token;
  }

  std::shared_ptr<FakeRequest> send(const std::string& command, const std::string& body) {
    // The command travels in the path after a slash and the body as given.
    auto request = std::make_shared<FakeRequest>("POST", "/" + command, body);
    request->headers[shell::kPageTokenHeader] = token;
    bridge->handle(request);
    // Exactly one answer: a dropped or a doubled reply both fail here; the message keeps only the
    // first 200 bytes because some bodies run to megabytes.
    EXPECT_EQ(request->answers, 1) << command << " " << body.substr(0, 200);
    return request;
  }

  // A refusal of the arguments that names the command and the parameter.
  void expect_names(const std::shared_ptr<FakeRequest>& answer, const Command& command, const std::string& param) {
    EXPECT_EQ(answer->answer.status, 400) << answer->text();
    const std::string text = answer->text();
    EXPECT_NE(text.find(command.decoder), std::string::npos) << text;
    // The backticks keep a parameter from matching inside a longer name, e.g. `event` does not
    // match in `eventId`.
    EXPECT_NE(text.find("`" + param + "`"), std::string::npos) << text;
  }

  test_support::FakeApp app;
  AllowAll authority;
  std::vector<std::unique_ptr<shell::Plugin>> plugins;
  shell::PageLoads loads;
  std::string token;
  std::unique_ptr<shell::IpcBridge> bridge;
};

// For each parameter, every wrong value of its kind while the others stay good, then, if required,
// the key left out; e.g. listen's handler gets nine wrong ids and one missing case, each of which
// must name listen and `handler`.
TEST_F(MalformedArgs, EveryParameterOfEveryCommandRefusesWrongValuesByName) {
  for (const Command& command : commands()) {
    for (const Param& param : command.params) {
      SCOPED_TRACE(command.name + " " + param.name);
      for (const Json& wrong : wrong_values(param.kind)) {
        SCOPED_TRACE(wrong.dump());
        Json args = good_args(command);
        args[param.name] = wrong;
        expect_names(send(command.name, args.dump()), command, param.name);
      }
      if (param.required) {
        Json args = good_args(command);
        args.erase(param.name);
        expect_names(send(command.name, args.dump()), command, param.name);
      }
    }
  }
}

TEST_F(MalformedArgs, BytesThatAreNoValueAreRefusedByTheParameterTheyArrivedIn) {
  for (const Command& command : commands()) {
    for (const Param& param : command.params) {
      SCOPED_TRACE(command.name + " " + param.name);
      Json rest = good_args(command);
      rest.erase(param.name);
      std::string others = rest.dump();
      // Strips the braces from the dump of the other good args and adds a separator; e.g. unlisten
      // without event gives the prefix {"eventId":1, "event": , while a dump of "{}" (size 2)
      // leaves others empty.
      others = others.size() > 2 ? others.substr(1, others.size() - 2) + ", " : "";
      // The parameter under test is written last, so the broken bytes sit inside its member and
      // the decoder can name it.
      const std::string prefix = "{" + others + "\"" + param.name + "\": ";
      // Invalid UTF-8, a lone surrogate, nesting past the limit and far past it, a cut body.
      for (const std::string& value :
           {std::string("\"\xff\xfe\""), std::string("\"a\xc3\""), std::string("\"\\ud800\""),
            nested(shell::kMaxArgsDepth + 1), nested(200000), std::string("[1, 2")}) {
        // Only 20 bytes go into the trace, since the nested values reach hundreds of thousands of
        // bytes.
        SCOPED_TRACE(value.substr(0, 20));
        // The closing brace completes the object for every value except "[1, 2", where it falls
        // inside the unclosed array and leaves the body cut short.
        expect_names(send(command.name, prefix + value + "}"), command, param.name);
      }
    }
  }
}

TEST_F(MalformedArgs, BodiesOfTheWrongShapeOrSizeAreAnsweredOnce) {
  // 8 << 20 is 8,388,608 bytes of 'a', built once and reused for every command.
  const std::string huge(8 << 20, 'a');
  for (const Command& command : commands()) {
    SCOPED_TRACE(command.name);
    for (const std::string& body :
         {std::string("[]"), std::string("\"x\""), std::string("5"), std::string("null"), std::string("{not json"),
          std::string("\xff"), std::string("{}"), nested(300000), std::string("{\"a\": 1,}")}) {
      auto answer = send(command.name, body);
      // Only a 500 counts as failure here; a command with no required parameters may accept some
      // of these bodies, such as "{}".
      EXPECT_NE(answer->answer.status, 500) << answer->text();
    }
    // Huge strings in every text parameter: decoded, then handled or refused like any other.
    Json args = good_args(command);
    for (const Param& param : command.params) {
      // Ids, booleans, targets and options keep their good values, so the huge text is the only
      // unusual thing in the body.
      if (param.kind == Kind::String || param.kind == Kind::Any) args[param.name] = huge;
    }
    auto answer = send(command.name, args.dump());
    EXPECT_NE(answer->answer.status, 500) << answer->text().substr(0, 200);
  }
}

TEST_F(MalformedArgs, TheIssuesListenTargetIsARefusal) {
  auto answer = send("plugin:event|listen", R"({"event": "media-next", "target": {"kind": 1}, "handler": 1})");
  EXPECT_EQ(answer->answer.status, 400);
  // The full message is pinned, with the parameter first and the command second.
  EXPECT_EQ(answer->text(), "invalid args `target` for command `listen`: only {\"kind\": \"Any\"} is supported");
}

TEST_F(MalformedArgs, APathWithANulIsRefusedBeforeTheScopeJudgesIt) {
  // The pattern would take the whole text; the file system would open the part before the NUL.
  app.fs_scope().allow_pattern("/music/*.mp3");
  // The explicit length 21 keeps the NUL and the ".mp3" after it; built from the literal alone the
  // string would end at the NUL.
  auto answer = send("plugin:fs|read_file", Json{{"path", std::string("/music/notes.txt\0.mp3", 21)}}.dump());
  EXPECT_EQ(answer->answer.status, 400);
  EXPECT_EQ(answer->text(), "invalid args `path` for command `read_file`: a path may not hold a NUL character");
}

TEST(RequestDecoding, KeepsValuesAndNamesWhereTheyBreak) {
  auto bytes = [](const std::string& text) { return shell::Bytes(text.begin(), text.end()); };
  // Key "a" appears twice and the later value 2 wins; non-ASCII text, 1.5 and null all survive
  // decoding unchanged.
  auto ok = shell::decode_args("c", bytes(R"({"a": [1, {"b": "ű"}], "a2": 1.5, "n": null, "a": 2})"));
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(ok.value(), Json::parse(R"({"a": 2, "a2": 1.5, "n": null})"));
  // An empty body decodes to an empty object, as if no arguments were sent.
  EXPECT_EQ(shell::decode_args("c", {}).value(), Json::object());
  // Exactly kMaxArgsDepth levels still decode, and re-serializing gives back 2 * depth bytes.
  EXPECT_EQ(shell::decode_args("c", bytes(nested(shell::kMaxArgsDepth))).value().dump().size(),
            2 * shell::kMaxArgsDepth);

  // Byte positions count from 1: `{"title": "` is 11 bytes, so the 0xff byte is byte 12.
  EXPECT_EQ(shell::decode_args("cmd", bytes("{\"title\": \"\xff\"}")).error().message,
            "invalid args `title` for command `cmd`: not valid JSON (at byte 12)");
  // The refusal names the member whose value crosses the depth limit, not the outer object.
  EXPECT_EQ(shell::decode_args("cmd", bytes(R"({"a": 1, "deep": )" + nested(65) + "}")).error().message,
            "invalid args `deep` for command `cmd`: nested deeper than 64 levels");
  // Outside any member there is no parameter to name.
  EXPECT_EQ(shell::decode_args("cmd", bytes(R"({"a": 1,})")).error().message,
            "invalid JSON in the arguments of command cmd: not valid JSON (at byte 9)");
  // The same counting puts the single bad byte at byte 1, and the trailing comma case above at
  // byte 9, where the closing brace is.
  EXPECT_EQ(shell::decode_args("cmd", bytes("\xff")).error().message,
            "invalid JSON in the arguments of command cmd: not valid JSON (at byte 1)");

  // Percent-escapes in the path decode to the colon and pipe of the command name, and the leading
  // slash is dropped.
  EXPECT_EQ(shell::decode_command("/plugin%3Aevent%7Clisten").value(), "plugin:event|listen");
  // An empty path, a bare slash, a missing slash, and a cut or non-hex escape all fail as
  // invalid_argument.
  for (const char* bad : {"", "/", "x", "/%", "/%zz"}) {
    auto decoded = shell::decode_command(bad);
    ASSERT_FALSE(decoded) << bad;
    EXPECT_EQ(decoded.error().kind, shell::ErrorKind::invalid_argument) << bad;
  }
}

}  // namespace
