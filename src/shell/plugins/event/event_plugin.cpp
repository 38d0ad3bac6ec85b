// Page event listeners over the shell's registry.

#include "shell/core/app_handle.h"
#include "shell/ipc/args.h"
#include "shell/ipc/event_registry.h"
#include "shell/plugins/plugins.h"

namespace shell::plugins {
namespace {

// A valid string is checked character by character. For example, "track changed" fails on its
// space, while "player:track-changed" passes.
Result<std::string> event_arg(const Json& args, std::string_view command) {
  auto event = string_arg(args, command, "event");
  if (!event) return event.error();
  if (!is_valid_event_name(event.value()))
    return invalid_arg(command, "event", "an event name may hold only letters, digits, '-', '/', ':' and '_'");
  return event;
}

class EventPlugin final : public Plugin {
 public:
  std::string name() const override { return "event"; }

  // An unknown command returns false so that another plugin may take it.
  bool invoke(AppHandle& app, const std::string& command, Invoke& call) override {
    if (command == "listen") {
      listen(app, call);
    } else if (command == "unlisten") {
      unlisten(app, call);
    } else if (command == "emit") {
      emit(app, call);
    } else {
      return false;
    }
    return true;
  }

 private:
  static void listen(AppHandle& app, Invoke& call) {
    auto event = event_arg(call.args, "listen");
    if (!event) return call.responder->reject(event.error());
    // target is optional. When it is present, only an object whose kind is exactly "Any" is
    // accepted.
    if (call.args.contains("target")) {
      const Json& target = call.args.at("target");
      const auto kind = target.is_object() ? target.find("kind") : target.end();
      if (!target.is_object() || kind == target.end() || *kind != "Any")
        return call.responder->reject(invalid_arg("listen", "target", "only {\"kind\": \"Any\"} is supported"));
    }
    auto handler = id_arg(call.args, "listen", "handler");
    if (!handler) return call.responder->reject(handler.error());
    // The listener is tied to the calling window's label and the origin's load. The page receives
    // the id that app.listen returns, and unlisten later takes it as eventId.
    std::uint32_t id = app.listen(event.value(), PageRef{call.origin.window_label, call.origin.load}, handler.value());
    call.responder->resolve(id);
  }

  static void unlisten(AppHandle& app, Invoke& call) {
    auto event = event_arg(call.args, "unlisten");
    if (!event) return call.responder->reject(event.error());
    auto id = id_arg(call.args, "unlisten", "eventId");
    if (!id) return call.responder->reject(id.error());
    app.unlisten(event.value(), id.value());
    call.responder->resolve(nullptr);
  }

  static void emit(AppHandle& app, Invoke& call) {
    auto event = event_arg(call.args, "emit");
    if (!event) return call.responder->reject(event.error());
    // A missing payload, or args that are not an object, gives a null payload.
    Json payload = call.args.is_object() && call.args.contains("payload") ? call.args.at("payload") : Json(nullptr);
    // emit's failure is passed on to the page as a rejection; success answers null.
    auto sent = app.emit(event.value(), payload);
    if (!sent) return call.responder->reject(sent.error());
    call.responder->resolve(nullptr);
  }
};

}  // namespace

std::unique_ptr<Plugin> make_event_plugin() { return std::make_unique<EventPlugin>(); }

}  // namespace shell::plugins
