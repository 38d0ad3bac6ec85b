#pragma once
// The page's command bridge: POSTs to tavro-ipc://localhost/<command> become Invokes, routed
// to a plugin (after the authority agrees) or to the program's dispatcher.
//
// A call is the app page's own only when it carries the token of the window's current load
// (header Tavro-Token) and the app's Origin. The bridge script of each new document fetches
// that token first, with a POST to tavro-ipc://localhost/ that only the first ask of a load
// gets answered; frames of other sites inside the page and workers never hold it.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shell/core/app_handle.h"
#include "shell/core/authority.h"
#include "shell/core/plugin.h"
#include "shell/ipc/page_loads.h"
#include "shell/platform/platform.h"

namespace shell {

// True when it handled the command (and answered, or will answer, through the responder).
using InvokeHandler = std::function<bool(Invoke&, AppHandle&)>;

inline constexpr const char* kAppOrigin = "tavro://localhost";
inline constexpr const char* kPageTokenHeader = "Tavro-Token";

class IpcBridge {
 public:
  struct Routes {
    AppHandle* app = nullptr;
    const CommandAuthority* authority = nullptr;
    std::map<std::string, Plugin*> plugins;  // by name
    InvokeHandler dispatcher;
    std::function<void(std::function<void()>)> post_to_main;
    std::function<bool(const std::string& page_url)> is_app_origin;
    PageLoads* loads = nullptr;
    // Told of every plugin command past decoding, with the refusal (empty when let through).
    std::function<void(const Invoke&, const std::string& refusal)> observe;
    // The local-file URLs of earlier starts that the document-start script found in the page's
    // storage, sent with a load's token ask (the one ask a load gets answered, made before any
    // script of the page runs).
    std::function<void(const std::vector<std::string>& urls)> stored_local_files;
  };

  explicit IpcBridge(Routes routes) : routes_(std::move(routes)) {}
  // Main thread.
  void handle(std::shared_ptr<platform::SchemeRequest> request);

 private:
  bool from_app_page(const platform::SchemeRequest& request) const;
  void claim(platform::SchemeRequest& request);

  Routes routes_;
};

}  // namespace shell
