#pragma once
// The page's command bridge: POSTs to tavro-ipc://localhost/<command> become Invokes, routed
// to a plugin (after the authority agrees) or to the program's dispatcher.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "shell/core/app_handle.h"
#include "shell/core/authority.h"
#include "shell/core/plugin.h"
#include "shell/platform/platform.h"

namespace shell {

// True when it handled the command (and answered, or will answer, through the responder).
using InvokeHandler = std::function<bool(Invoke&, AppHandle&)>;

inline constexpr const char* kAppOrigin = "tavro://localhost";

class IpcBridge {
 public:
  struct Routes {
    AppHandle* app = nullptr;
    const CommandAuthority* authority = nullptr;
    std::map<std::string, Plugin*> plugins;  // by name
    InvokeHandler dispatcher;
    std::function<void(std::function<void()>)> post_to_main;
    std::function<bool(const std::string& page_url)> is_app_origin;
    // Told of every plugin command past decoding, with the refusal (empty when let through).
    std::function<void(const Invoke&, const std::string& refusal)> observe;
  };

  explicit IpcBridge(Routes routes) : routes_(std::move(routes)) {}
  // Main thread.
  void handle(std::shared_ptr<platform::SchemeRequest> request);

 private:
  Routes routes_;
};

}  // namespace shell
