// The page's window buttons and its drag region.

#include <string_view>

#include "shell/core/app_handle.h"
#include "shell/ipc/args.h"
#include "shell/plugins/plugins.h"
#include "shell/plugins/window/drag_region_script.h"

namespace shell::plugins {
namespace {

// Carries out the page's window commands on the window the call names, or on the calling window.
class WindowPlugin final : public Plugin {
 public:
  std::string name() const override { return "window"; }
  std::vector<std::string> init_scripts() const override { return {std::string(kDragRegionScript)}; }

  bool invoke(AppHandle& app, const std::string& command, Invoke& call) override {
    // internal_toggle_maximize is what the drag-region script sends on a second press; it acts
    // exactly like toggle_maximize.
    if (command != "minimize" && command != "toggle_maximize" && command != "close" && command != "start_dragging" &&
        command != "internal_toggle_maximize")
      return false;
    // The page names its own window; without a label the calling window is meant.
    std::string label = call.origin.window_label;
    // A label is read only from an object argument that has one; a label that string_arg refuses
    // is rejected with its error.
    if (call.args.is_object() && call.args.contains("label")) {
      auto named = string_arg(call.args, command, "label");
      if (!named) {
        call.responder->reject(named.error());
        // True is returned because the command was handled, even though its answer is a rejection.
        return true;
      }
      label = named.value();
    }
    Window* window = app.window(label);
    if (!window) {
      call.responder->reject(make_error(ErrorKind::not_found, "window not found: " + label));
      return true;
    }
    if (command == "minimize") {
      window->minimize();
    } else if (command == "toggle_maximize" || command == "internal_toggle_maximize") {
      window->toggle_maximize();
    } else if (command == "close") {
      window->close();
    } else {
      // start_dragging is the only command whose failure is reported to the page.
      auto started = window->start_dragging();
      if (!started) {
        call.responder->reject(started.error());
        return true;
      }
    }
    call.responder->resolve(nullptr);
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_window_plugin() { return std::make_unique<WindowPlugin>(); }

}  // namespace shell::plugins
