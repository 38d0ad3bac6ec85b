// Restarting the program (after an installed update).

#include "shell/core/app_handle.h"
#include "shell/plugins/plugins.h"

namespace shell::plugins {
namespace {

class ProcessPlugin final : public Plugin {
 public:
  std::string name() const override { return "process"; }

  bool invoke(AppHandle& app, const std::string& command, Invoke& call) override {
    if (command != "restart") return false;
    call.responder->resolve(nullptr);
    // Leave the answer a turn of the loop to reach the page before the process goes.
    app.run_on_main([&app] { app.restart(); });
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_process_plugin() { return std::make_unique<ProcessPlugin>(); }

}  // namespace shell::plugins
