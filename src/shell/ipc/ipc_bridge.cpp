#include "shell/ipc/ipc_bridge.h"

#include <atomic>

#include "shell/protocols/percent.h"

namespace shell {

namespace {

platform::SchemeResponse text_response(int status, const std::string& text) {
  return platform::SchemeResponse{status, "text/plain; charset=utf-8", {}, Bytes(text.begin(), text.end())};
}

class BridgeResponder final : public InvokeResponder {
 public:
  BridgeResponder(std::shared_ptr<platform::SchemeRequest> request,
                  std::function<void(std::function<void()>)> post_to_main)
      : request_(std::move(request)), post_(std::move(post_to_main)) {}

  ~BridgeResponder() override {
    if (!answered_.exchange(true)) send(text_response(500, "the command ended without an answer"));
  }

  void resolve(Json value) override {
    std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    answer(platform::SchemeResponse{200, "application/json", {}, Bytes(text.begin(), text.end())});
  }
  void resolve_bytes(Bytes bytes) override {
    answer(platform::SchemeResponse{200, "application/octet-stream", {}, std::move(bytes)});
  }
  void resolve_buffer(ByteBuffer buffer) override {
    answer(platform::SchemeResponse{200, "application/octet-stream", {}, {}, std::move(buffer)});
  }
  void reject(std::string message) override { reject_with(400, message); }
  void reject_with(int status, const std::string& message) { answer(text_response(status, message)); }

 private:
  void answer(platform::SchemeResponse response) {
    if (answered_.exchange(true)) return;
    send(std::move(response));
  }
  void send(platform::SchemeResponse response) {
    response.headers.emplace_back("Access-Control-Allow-Origin", kAppOrigin);
    response.headers.emplace_back("Cache-Control", "no-store");
    // The request object is only touched on the main thread.
    post_([request = request_, response = std::move(response)]() mutable { request->respond(std::move(response)); });
  }

  std::shared_ptr<platform::SchemeRequest> request_;
  std::function<void(std::function<void()>)> post_;
  std::atomic<bool> answered_{false};
};

}  // namespace

void IpcBridge::handle(std::shared_ptr<platform::SchemeRequest> request) {
  const std::string method = request->method();
  if (method == "OPTIONS") {
    platform::SchemeResponse preflight{204, "", {}, {}};
    preflight.headers = {{"Access-Control-Allow-Origin", kAppOrigin},
                         {"Access-Control-Allow-Methods", "POST"},
                         {"Access-Control-Allow-Headers", "Content-Type"},
                         {"Access-Control-Max-Age", "600"}};
    request->respond(std::move(preflight));
    return;
  }
  auto responder = std::make_shared<BridgeResponder>(request, routes_.post_to_main);
  if (method != "POST") {
    responder->reject_with(405, "commands are sent with POST");
    return;
  }

  std::string path = request->path();
  std::string command;
  if (path.size() < 2 || !percent_decode(path.substr(1), command) || command.empty()) {
    responder->reject_with(400, "invalid command address");
    return;
  }

  Bytes body = request->body();
  Json args = body.empty() ? Json::object() : Json::parse(body.begin(), body.end(), nullptr, false);
  if (args.is_discarded()) {
    responder->reject_with(400, "invalid JSON in the arguments of command " + command);
    return;
  }

  Invoke call;
  call.command = command;
  call.args = std::move(args);
  call.origin.window_label = request->window_label();
  call.origin.url = request->page_uri();
  // The web view's address says which page is showing; the Origin header says who is asking
  // (a frame of another site inside that page is not the app).
  const std::string sender = request->header("Origin");
  call.origin.local = routes_.is_app_origin && routes_.is_app_origin(call.origin.url) &&
                      (sender.empty() || routes_.is_app_origin(sender + "/"));
  call.responder = responder;

  const std::string not_found = "command " + command + " not found";
  if (command.starts_with("plugin:")) {
    std::size_t bar = command.find('|');
    if (bar == std::string::npos) {
      responder->reject_with(404, not_found);
      return;
    }
    std::string plugin_name = command.substr(7, bar - 7);
    std::string plugin_command = command.substr(bar + 1);
    auto plugin = routes_.plugins.find(plugin_name);
    if (plugin == routes_.plugins.end()) {
      responder->reject_with(404, not_found);
      return;
    }
    AuthorityDecision decision;
    if (routes_.authority) decision = routes_.authority->decide(plugin_name, plugin_command, call.origin);
    else decision.refusal = "no permission authority: " + command + " is not allowed";
    if (routes_.observe) routes_.observe(call, decision.allowed ? std::string() : decision.refusal);
    if (!decision.allowed) {
      responder->reject_with(403, decision.refusal);
      return;
    }
    call.scope = std::move(decision.scope);
    if (!plugin->second->invoke(*routes_.app, plugin_command, call)) responder->reject_with(404, not_found);
    return;
  }

  // The program's own commands pass from its own pages without a grant.
  if (!call.origin.local) {
    responder->reject_with(403, "command " + command + " is only allowed from the app's own pages");
    return;
  }
  if (!routes_.dispatcher || !routes_.dispatcher(call, *routes_.app)) responder->reject_with(404, not_found);
}

}  // namespace shell
