/*
 * Collects plugins, states, the dispatcher, the setup hook and the observer through rvalue-chained
 * calls. Registration mistakes are stored rather than thrown, and run() reports the first of them
 * before any Runtime is made.
 */
#include "shell/core/builder.h"

#include "shell/core/runtime.h"

namespace shell {

Builder::Builder(std::vector<std::unique_ptr<Plugin>> core_plugins) : plugins_(std::move(core_plugins)) {}

Builder&& Builder::plugin(std::unique_ptr<Plugin> plugin) && {
  for (const auto& existing : plugins_) {
    // A duplicate name is recorded but the plugin is still appended; run() then refuses to start.
    if (existing->name() == plugin->name()) errors_.push_back("plugin " + plugin->name() + " is registered twice");
  }
  plugins_.push_back(std::move(plugin));
  return std::move(*this);
}

Builder&& Builder::invoke_handler(InvokeHandler handler) && {
  invoke_handler_ = std::move(handler);
  return std::move(*this);
}

Builder&& Builder::setup(SetupHook hook) && {
  setup_ = std::move(hook);
  return std::move(*this);
}

Builder&& Builder::observe(ObserverFactory factory) && {
  observer_factory_ = std::move(factory);
  return std::move(*this);
}

Result<int> Builder::run(Context context) && {
  // Only the first recorded error is returned, even when several were made.
  if (!errors_.empty()) return make_error(ErrorKind::invalid_argument, errors_.front());
  Runtime runtime(std::move(context), std::move(plugins_), std::move(states_), std::move(invoke_handler_),
                  std::move(setup_), std::move(observer_factory_));
  return runtime.run();
}

}  // namespace shell
