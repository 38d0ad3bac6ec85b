#pragma once
// What a watcher of the running application hears: test builds install one (the test-control
// link in src/shell/testing); the program users run installs none.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/ipc/invoke.h"

namespace shell {

namespace platform {
class NativeWindow;
}

class RuntimeObserver {
 public:
  virtual ~RuntimeObserver() = default;
  // A window's page has finished loading.
  virtual void page_loaded(std::string_view window_label) = 0;
  // A plugin command as the bridge received it; refusal is empty when it was let through.
  virtual void command_received(const Invoke& call, const std::string& refusal) = 0;
  // A window's page asks to go to url (new_window: the request would open another window).
  virtual void navigation_requested(std::string_view window_label, const std::string& url, bool new_window) = 0;
};

using WindowLookup = std::function<platform::NativeWindow*(std::string_view label)>;
// Called once on the main thread after the plugins are set up and before any window exists;
// may answer none.
using ObserverFactory = std::function<std::unique_ptr<RuntimeObserver>(WindowLookup windows)>;

}  // namespace shell
