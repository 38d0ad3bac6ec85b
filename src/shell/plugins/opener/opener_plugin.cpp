// Opening addresses with the system's default handler, and the link interception.

#include "shell/core/app_handle.h"
#include "shell/ipc/args.h"
#include "shell/plugins/opener/link_interception_script.h"
#include "shell/plugins/opener/url_scope.h"
#include "shell/plugins/plugins.h"

namespace shell::plugins {
namespace {

// Returns false for any command other than open_url, and true once it has answered the call,
// whether by rejecting or resolving it.
class OpenerPlugin final : public Plugin {
 public:
  explicit OpenerPlugin(bool intercept_links) : intercept_links_(intercept_links) {}

  std::string name() const override { return "opener"; }
  // The interception script is injected only when the plugin was built with intercept_links;
  // otherwise the plugin adds no init scripts.
  std::vector<std::string> init_scripts() const override {
    if (!intercept_links_) return {};
    return {std::string(kLinkInterceptionScript)};
  }

  bool invoke(AppHandle& app, const std::string& command, Invoke& call) override {
    if (command != "open_url") return false;
    auto url = string_arg(call.args, command, "url");
    if (!url) {
      call.responder->reject(url.error());
      return true;
    }
    // The scope check comes before the open, so a URL that matches a deny entry or no allow entry
    // never reaches the default handler.
    if (!url_allowed(call.scope, url.value())) {
      call.responder->reject(make_error(ErrorKind::scope_denied, "not allowed to open url " + url.value()));
      return true;
    }
    // On success the call resolves with null; on failure the handler's own error is passed through
    // unchanged.
    auto opened = app.open_with_default_handler(url.value());
    if (!opened)
      call.responder->reject(opened.error());
    else
      call.responder->resolve(nullptr);
    return true;
  }

 private:
  bool intercept_links_;
};

}  // namespace

std::unique_ptr<Plugin> make_opener_plugin(bool intercept_links) {
  return std::make_unique<OpenerPlugin>(intercept_links);
}

}  // namespace shell::plugins
