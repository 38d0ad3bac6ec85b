#pragma once
// The shell's application builder: plugins, managed states, the program's dispatcher and its
// setup step, then run() with the application context.

#include <memory>
#include <string>
#include <vector>

#include "shell/core/app_handle.h"
#include "shell/core/context.h"
#include "shell/core/plugin.h"
#include "shell/core/runtime_observer.h"
#include "shell/ipc/ipc_bridge.h"

namespace shell {

using SetupHook = std::function<Result<void>(AppHandle&)>;

class Builder {
 public:
  // `core_plugins` are the shell's defaults (window and event).
  explicit Builder(std::vector<std::unique_ptr<Plugin>> core_plugins = {});

  Builder&& plugin(std::unique_ptr<Plugin> plugin) &&;
  template <class T>
  Builder&& manage(std::shared_ptr<T> state) && {
    if (!states_.manage<T>(std::move(state))) {
      errors_.push_back(std::string("a state of type ") + typeid(T).name() + " is already managed");
    }
    return std::move(*this);
  }
  Builder&& invoke_handler(InvokeHandler handler) &&;
  Builder&& setup(SetupHook hook) &&;
  // A watcher of the running application (test builds).
  Builder&& observe(ObserverFactory factory) &&;

  // Builds the application and runs its event loop on this thread. The exit code of the loop,
  // or the error that kept the application from being built.
  Result<int> run(Context context) &&;

 private:
  std::vector<std::unique_ptr<Plugin>> plugins_;
  StateTable states_;
  InvokeHandler invoke_handler_;
  SetupHook setup_;
  ObserverFactory observer_factory_;
  std::vector<std::string> errors_;
};

}  // namespace shell
