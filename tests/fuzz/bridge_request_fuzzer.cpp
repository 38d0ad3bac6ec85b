// libFuzzer target for the bridge's request decoding: the input is a request's address and body
// (split at the first newline), handled by the real bridge with the real plugins and the
// program's dispatcher, as a call of the app page's current load. Whatever the bytes, the
// request gets exactly one answer and nothing crashes or hangs.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/dispatcher.h"
#include "app/states.h"
#include "shell/ipc/ipc_bridge.h"
#include "shell/ipc/request_decoding.h"
#include "shell/plugins/plugins.h"
#include "support/fake_app.h"
#include "support/fake_request.h"

namespace {

class AllowAll final : public shell::CommandAuthority {
 public:
  shell::AuthorityDecision decide(std::string_view, std::string_view, const shell::InvokeOrigin&) const override {
    shell::AuthorityDecision allowed;
    allowed.allowed = true;
    return allowed;
  }
};

struct Harness {
  Harness() {
    app.table.manage(std::make_shared<app::MediaControlsState>());
    app.table.manage(std::make_shared<app::DiscordState>());
    // No dialog, file reads or restarts: the fake app answers them at once without effect.
    plugins.push_back(shell::plugins::make_window_plugin());
    plugins.push_back(shell::plugins::make_event_plugin());
    plugins.push_back(shell::plugins::make_dialog_plugin());
    plugins.push_back(shell::plugins::make_opener_plugin(true));
    plugins.push_back(shell::plugins::make_process_plugin());
    shell::IpcBridge::Routes routes;
    routes.app = &app;
    routes.authority = &authority;
    for (const auto& plugin : plugins) routes.plugins.emplace(plugin->name(), plugin.get());
    routes.dispatcher = app::handle_invoke;
    routes.post_to_main = [](std::function<void()> fn) { fn(); };
    routes.is_app_origin = [](const std::string& url) { return url.starts_with("tavro://localhost/"); };
    routes.loads = &loads;
    bridge = std::make_unique<shell::IpcBridge>(std::move(routes));
    loads.begin("main");
    token = loads.claim("main")->token;
  }

  test_support::FakeApp app;
  AllowAll authority;
  std::vector<std::unique_ptr<shell::Plugin>> plugins;
  shell::PageLoads loads;
  std::string token;
  std::unique_ptr<shell::IpcBridge> bridge;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Harness harness;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  const std::string address = "/" + input.substr(0, newline);
  const std::string body = newline == std::string::npos ? "" : input.substr(newline + 1);

  // The decoding on its own: a value or a refusal, never both or neither.
  auto command = shell::decode_command(address);
  if (command) {
    auto args = shell::decode_args(command.value(), shell::Bytes(body.begin(), body.end()));
    if (!args && args.error().message.empty()) std::abort();
  }

  auto request = std::make_shared<test_support::FakeRequest>("POST", address, body);
  request->headers[shell::kPageTokenHeader] = harness.token;
  harness.bridge->handle(request);
  if (request->answers != 1) std::abort();
  return 0;
}
