// The native open dialog. What the user picks becomes readable for the rest of the run.

#include "shell/core/app_handle.h"
#include "shell/plugins/dialog/dialog_options.h"
#include "shell/plugins/plugins.h"

namespace shell::plugins {
namespace {

// Handles only "open". It answers later, from pick_files' callback, with the picks made readable.
class DialogPlugin final : public Plugin {
 public:
  std::string name() const override { return "dialog"; }

  bool invoke(AppHandle& app, const std::string& command, Invoke& call) override {
    // Returning false leaves the command to the other plugins; returning true means this call has
    // been answered or will be.
    if (command != "open") return false;
    auto options = parse_open_options(call.args);
    if (!options) {
      call.responder->reject(options.error());
      return true;
    }
    // The dialog is parented to the window the call came from.
    Window* parent = app.window(call.origin.window_label);
    if (!parent) {
      call.responder->reject(make_error(ErrorKind::not_found, "window not found: " + call.origin.window_label));
      return true;
    }
    bool multiple = options.value().multiple;
    auto responder = call.responder;
    // The responder's shared pointer is copied so it outlives this call. app is captured by
    // reference and must still exist when the dialog answers.
    app.pick_files(*parent, options.value(), [&app, responder, multiple](std::vector<std::string> picked) {
      // Even a dialog that returns several paths yields only the first one when multiple was not
      // asked for.
      if (!multiple && picked.size() > 1) picked.resize(1);
      for (const auto& path : picked) {
        // Each pick is allowed in both scopes, so the page can read it afterwards through either
        // one.
        app.fs_scope().allow_path(path);
        app.local_file_scope().allow_path(path);
      }
      responder->resolve(open_answer(picked, multiple));
    });
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_dialog_plugin() { return std::make_unique<DialogPlugin>(); }

}  // namespace shell::plugins
