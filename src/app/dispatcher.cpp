/*
 * Routes the page's three commands by exact name to handlers. Each handler fetches its managed
 * state and reads its arguments through ArgReader, then calls the matching function from
 * commands.h. Each handler answers once: it rejects with the first failure, or else resolves with
 * null. handle_invoke returns false for any other name without answering the call.
 */
#include "app/dispatcher.h"

#include <string>
#include <string_view>

#include "app/commands.h"
#include "app/states.h"
#include "shell/ipc/args.h"

namespace app {

namespace {

// Reads arguments in order and keeps the first rejection.
class ArgReader {
 public:
  explicit ArgReader(const shell::Invoke& call) : call_(call) {}

  // Every reader stores its failure in error_ and returns false. Callers chain reads with ||, so
  // reading stops at the first failure and error() then holds it.
  bool string(const char* key, std::string& out) {
    return take(shell::string_arg(call_.args, call_.command, key), out);
  }
  bool boolean(const char* key, bool& out) { return take(shell::bool_arg(call_.args, call_.command, key), out); }
  bool number(const char* key, double low, double high, double& out) {
    if (!take(shell::number_arg(call_.args, call_.command, key), out)) return false;
    // The bounds are inclusive. NaN fails both comparisons and is rejected.
    if (out >= low && out <= high) return true;
    error_ = shell::invalid_arg(
        call_.command, key, "expected a number from " + format(low) + " to " + format(high) + ", got " + format(out));
    return false;
  }

  template <class State>
  State* state(shell::AppHandle& app, const char* type_name) {
    // When the type is not managed, the pointer is null. error_ is set here, and the null is still
    // returned so the caller's !state check takes the reject path.
    State* state = app.state<State>();
    // The program's own fault, worded like the other argument failures the page may see.
    if (!state)
      error_ = shell::make_error(
          shell::ErrorKind::internal,
          shell::invalid_arg(call_.command, "state", std::string("state `") + type_name + "` is not managed").message);
    return state;
  }

  const shell::Error& error() const { return error_; }

 private:
  // Bounds and values in messages use the JSON spelling of the number.
  static std::string format(double value) { return shell::Json(value).dump(); }

  template <class T>
  bool take(shell::Result<T> read, T& out) {
    if (!read) {
      error_ = read.error();
      return false;
    }
    out = std::move(read.value());
    return true;
  }

  const shell::Invoke& call_;
  // A placeholder until some read fails; the handlers reject only after one has.
  shell::Error error_{shell::ErrorKind::internal, ""};
};

void now_playing(shell::Invoke& call, shell::AppHandle& app) {
  ArgReader args(call);
  // The state check is first in the chain, so a missing state is reported before any argument.
  auto* state = args.state<MediaControlsState>(app, "zarvik_music::MediaControlsState");
  std::string title, artist;
  bool is_playing = false;
  if (!state || !args.string("title", title) || !args.string("artist", artist) ||
      !args.boolean("isPlaying", is_playing)) {
    call.responder->reject(args.error());
    return;
  }
  update_now_playing(*state, std::move(title), std::move(artist), is_playing);
  // Resolves with null: the command has no result, and update_now_playing drops any failure of the
  // controls.
  call.responder->resolve(nullptr);
}

void playback_state(shell::Invoke& call, shell::AppHandle& app) {
  ArgReader args(call);
  auto* state = args.state<MediaControlsState>(app, "zarvik_music::MediaControlsState");
  bool has_track = false;
  double position = 0, volume = 0;
  // A day is far past any track; the bound keeps the microseconds well inside their range.
  if (!state || !args.boolean("hasTrack", has_track) || !args.number("position", 0, 86400, position) ||
      !args.number("volume", 0, 1, volume)) {
    call.responder->reject(args.error());
    return;
  }
  update_playback_state(*state, has_track, position, volume);
  call.responder->resolve(nullptr);
}

void discord_presence(shell::Invoke& call, shell::AppHandle& app) {
  ArgReader args(call);
  auto* state = args.state<DiscordState>(app, "zarvik_music::DiscordState");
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

// A name that is not listed returns false and leaves the responder untouched.
bool handle_invoke(shell::Invoke& call, shell::AppHandle& app) {
  if (call.command == "update_now_playing") {
    now_playing(call, app);
    return true;
  }
  if (call.command == "update_playback_state") {
    playback_state(call, app);
    return true;
  }
  if (call.command == "update_discord_presence") {
    discord_presence(call, app);
    return true;
  }
  return false;
}

}  // namespace app
