#include "app/dispatcher.h"

#include <string>
#include <string_view>

#include "app/commands.h"
#include "app/states.h"

namespace app {

namespace {

// The wording of a value of the wrong type: "integer `1`", "string \"true\"", "null".
std::string describe(const shell::Json& value) {
  switch (value.type()) {
    case shell::Json::value_t::null: return "null";
    case shell::Json::value_t::boolean: return "boolean `" + value.dump() + "`";
    case shell::Json::value_t::number_integer:
    case shell::Json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case shell::Json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case shell::Json::value_t::string: return "string " + value.dump(-1, ' ', false, shell::Json::error_handler_t::replace);
    case shell::Json::value_t::array: return "sequence";
    case shell::Json::value_t::object: return "map";
    default: return "value";
  }
}

class ArgReader {
 public:
  ArgReader(const shell::Invoke& call) : call_(call) {}

  bool string(const char* key, std::string& out) {
    const shell::Json* value = member(key);
    if (!value) return false;
    if (!value->is_string()) return fail(key, "invalid type: " + describe(*value) + ", expected a string");
    out = value->get<std::string>();
    return true;
  }

  bool boolean(const char* key, bool& out) {
    const shell::Json* value = member(key);
    if (!value) return false;
    if (!value->is_boolean()) return fail(key, "invalid type: " + describe(*value) + ", expected a boolean");
    out = value->get<bool>();
    return true;
  }

  template <class State>
  State* state(const char* type_name) {
    State* state = nullptr;
    if (auto* app = app_) state = app->state<State>();
    if (!state) fail("state", std::string("state `") + type_name + "` is not managed");
    return state;
  }

  void use(shell::AppHandle& app) { app_ = &app; }
  const std::string& error() const { return error_; }

 private:
  const shell::Json* member(const char* key) {
    if (call_.args.is_object()) {
      auto it = call_.args.find(key);
      if (it != call_.args.end()) return &*it;
    }
    fail(key, std::string("missing required key ") + key);
    return nullptr;
  }

  bool fail(std::string_view key, const std::string& why) {
    error_ = "invalid args `" + std::string(key) + "` for command `" + call_.command + "`: " + why;
    return false;
  }

  const shell::Invoke& call_;
  shell::AppHandle* app_ = nullptr;
  std::string error_;
};

void now_playing(shell::Invoke& call, shell::AppHandle& app) {
  ArgReader args(call);
  args.use(app);
  auto* state = args.state<MediaControlsState>("zarvik_music::MediaControlsState");
  std::string title, artist;
  bool is_playing = false;
  if (!state || !args.string("title", title) || !args.string("artist", artist) ||
      !args.boolean("isPlaying", is_playing)) {
    call.responder->reject(args.error());
    return;
  }
  update_now_playing(*state, std::move(title), std::move(artist), is_playing);
  call.responder->resolve(nullptr);
}

void discord_presence(shell::Invoke& call, shell::AppHandle& app) {
  ArgReader args(call);
  args.use(app);
  auto* state = args.state<DiscordState>("zarvik_music::DiscordState");
  std::string title, artist, cover;
  bool is_playing = false;
  if (!state || !args.string("title", title) || !args.string("artist", artist) || !args.string("cover", cover) ||
      !args.boolean("isPlaying", is_playing)) {
    call.responder->reject(args.error());
    return;
  }
  update_discord_presence(*state, std::move(title), std::move(artist), std::move(cover), is_playing);
  call.responder->resolve(nullptr);
}

}  // namespace

bool handle_invoke(shell::Invoke& call, shell::AppHandle& app) {
  if (call.command == "update_now_playing") {
    now_playing(call, app);
    return true;
  }
  if (call.command == "update_discord_presence") {
    discord_presence(call, app);
    return true;
  }
  return false;
}

}  // namespace app
