/*
 * Turns each bridge-scheme request into one of three things: a CORS preflight answer, a token
 * claim for a new page load, or a decoded Invoke routed to a plugin or to the program's
 * dispatcher. Commands answer through a BridgeResponder. It lets only the first answer through,
 * adds the CORS and no-store headers, and posts the reply to the main thread. If it is destroyed
 * unanswered, it sends an internal error instead. Whether a call counts as local depends on
 * from_app_page and on PageLoads accepting the token header.
 */
#include "shell/ipc/ipc_bridge.h"

#include <atomic>

#include "shell/ipc/error_status.h"
#include "shell/ipc/request_decoding.h"

namespace shell {

namespace {

platform::SchemeResponse text_response(int status, const std::string& text) {
  return platform::SchemeResponse{status, "text/plain; charset=utf-8", {}, Bytes(text.begin(), text.end())};
}

platform::SchemeResponse error_response(const Error& error) {
  return text_response(http_status(error.kind), error.message);
}

// Invalid UTF-8 in strings is replaced rather than thrown on, so dumping cannot fail here; an
// indent of -1 gives the compact form.
platform::SchemeResponse json_response(const Json& value) {
  std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  return platform::SchemeResponse{200, "application/json", {}, Bytes(text.begin(), text.end())};
}

// Owned through shared_ptr by handle and by the Invoke it builds; when the last copy goes, the
// destructor answers if nobody has.
class BridgeResponder final : public InvokeResponder {
 public:
  BridgeResponder(std::shared_ptr<platform::SchemeRequest> request,
                  std::function<void(std::function<void()>)> post_to_main)
      : request_(std::move(request)), post_(std::move(post_to_main)) {}

  ~BridgeResponder() override {
    // The exchange claims the answer, so a concurrent answer cannot also send, and the page never
    // waits forever on a command that dropped its responder.
    if (!answered_.exchange(true))
      send(error_response(make_error(ErrorKind::internal, "the command ended without an answer")));
  }

  void resolve(Json value) override { answer(json_response(value)); }
  void resolve_bytes(Bytes bytes) override {
    answer(platform::SchemeResponse{200, "application/octet-stream", {}, std::move(bytes)});
  }
  void resolve_buffer(ByteBuffer buffer) override {
    answer(platform::SchemeResponse{200, "application/octet-stream", {}, {}, std::move(buffer)});
  }
  void reject(Error error) override { answer(error_response(error)); }
  // The method is HTTP's own matter, not an error of a command.
  void reject_method() { answer(text_response(405, "commands are sent with POST")); }

 private:
  // Whichever call flips the atomic flag first sends its response; later calls from any thread
  // return without effect.
  void answer(platform::SchemeResponse response) {
    if (answered_.exchange(true)) return;
    send(std::move(response));
  }
  void send(platform::SchemeResponse response) {
    // The headers are added here, so every answer, including the destructor's fallback, carries
    // them.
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

bool IpcBridge::from_app_page(const platform::SchemeRequest& request) const {
  // The web view's address says which page is showing; the Origin says the asker is a document
  // of the app's origin (a frame of another site is not, and WebKit sends none with no-cors
  // requests or from workers, so a missing one is not the app either).
  if (!routes_.is_app_origin || !routes_.is_app_origin(request.page_uri())) return false;
  // An Origin header carries no path, so a '/' is appended before checking it the way a page URL
  // is checked; an empty header fails.
  const std::string sender = request.header("Origin");
  return !sender.empty() && routes_.is_app_origin(sender + "/");
}

// Hands the window's current-load token to the first app-page ask. Later asks for the same load,
// asks from other pages, or a missing PageLoads get 403 through permission_denied. The stored-file
// list is passed on only after a successful claim, before the response goes out.
void IpcBridge::claim(platform::SchemeRequest& request) {
  std::optional<PageClaim> claim;
  if (routes_.loads && from_app_page(request)) claim = routes_.loads->claim(request.window_label());
  if (claim && routes_.stored_local_files) {
    // What the script found: a list of texts; anything else tells of nothing.
    Bytes body = request.body();
    // With exceptions off, bad bytes give a discarded value that is not an object, so the list
    // stays empty and the callback still runs.
    const Json sent = Json::parse(body.begin(), body.end(), nullptr, false);
    std::vector<std::string> urls;
    if (sent.is_object() && sent.contains("stored") && sent["stored"].is_array()) {
      for (const Json& url : sent["stored"]) {
        if (url.is_string()) urls.push_back(url.get<std::string>());
      }
    }
    routes_.stored_local_files(urls);
  }
  platform::SchemeResponse response =
      claim ? json_response(Json{{"token", claim->token}, {"load", claim->load}})
            : error_response(make_error(ErrorKind::permission_denied, "the page's token has been handed out already"));
  // These headers are assigned rather than appended, because both helpers above build responses
  // with no headers.
  response.headers = {{"Access-Control-Allow-Origin", kAppOrigin}, {"Cache-Control", "no-store"}};
  request.respond(std::move(response));
}

// Preflights and the bare '/' claim are answered directly, before any BridgeResponder exists, so
// neither can get the unanswered-command fallback.
void IpcBridge::handle(std::shared_ptr<platform::SchemeRequest> request) {
  const std::string method = request->method();
  if (method == "OPTIONS") {
    platform::SchemeResponse preflight{204, "", {}, {}};
    // This permits POST with the token header from the app origin and lets the browser cache the
    // preflight for 600 seconds.
    preflight.headers = {{"Access-Control-Allow-Origin", kAppOrigin},
                         {"Access-Control-Allow-Methods", "POST"},
                         {"Access-Control-Allow-Headers", std::string("Content-Type, ") + kPageTokenHeader},
                         {"Access-Control-Max-Age", "600"}};
    request->respond(std::move(preflight));
    return;
  }
  const std::string path = request->path();
  if (method == "POST" && path == "/") {
    claim(*request);
    return;
  }
  auto responder = std::make_shared<BridgeResponder>(request, routes_.post_to_main);
  // Any method other than OPTIONS and POST gets 405, including a GET on '/'.
  if (method != "POST") {
    responder->reject_method();
    return;
  }
  auto command_name = decode_command(path);
  if (!command_name) {
    responder->reject(command_name.error());
    return;
  }
  const std::string command = std::move(command_name).value();

  auto args = decode_args(command, request->body());
  if (!args) {
    responder->reject(args.error());
    return;
  }

  Invoke call;
  call.command = command;
  call.args = std::move(args).value();
  call.origin.window_label = request->window_label();
  call.origin.url = request->page_uri();
  // The token is checked only for requests that from_app_page accepts; otherwise load stays empty,
  // so local is false and load is 0, which is_current never accepts.
  std::optional<std::uint64_t> load;
  if (routes_.loads && from_app_page(*request)) {
    load = routes_.loads->check(call.origin.window_label, request->header(kPageTokenHeader));
  }
  call.origin.local = load.has_value();
  call.origin.load = load.value_or(0);
  call.responder = responder;

  // Built once, so every unknown-command rejection below carries the same 404 text.
  const Error not_found = make_error(ErrorKind::not_found, "command " + command + " not found");
  if (command.starts_with("plugin:")) {
    std::size_t bar = command.find('|');
    if (bar == std::string::npos) {
      responder->reject(not_found);
      return;
    }
    // "plugin:" is 7 characters and holds no '|', so bar is at least 7; "plugin:fs|read_file"
    // gives plugin "fs" and command "read_file".
    std::string plugin_name = command.substr(7, bar - 7);
    std::string plugin_command = command.substr(bar + 1);
    auto plugin = routes_.plugins.find(plugin_name);
    if (plugin == routes_.plugins.end()) {
      responder->reject(not_found);
      return;
    }
    AuthorityDecision decision;
    // With no authority, the decision only gets a permission_denied refusal that names the
    // command.
    if (routes_.authority)
      decision = routes_.authority->decide(plugin_name, plugin_command, call.origin);
    else
      decision.refusal =
          make_error(ErrorKind::permission_denied, "no permission authority: " + command + " is not allowed");
    // The observer sees allowed and refused calls alike, before the responder is told; an empty
    // string marks a call that was let through.
    if (routes_.observe) routes_.observe(call, decision.allowed ? std::string() : decision.refusal.message);
    if (!decision.allowed) {
      responder->reject(decision.refusal);
      return;
    }
    call.scope = std::move(decision.scope);
    // A plugin returning false has not taken the command, so it is answered as not found;
    // returning true means the plugin answers through the responder.
    if (!plugin->second->invoke(*routes_.app, plugin_command, call)) responder->reject(not_found);
    return;
  }

  // The program's own commands pass from its own page without a grant.
  if (!call.origin.local) {
    responder->reject(
        make_error(ErrorKind::permission_denied, "command " + command + " is only allowed from the app's own pages"));
    return;
  }
  // A missing dispatcher and one that declines the command both end in 404.
  if (!routes_.dispatcher || !routes_.dispatcher(call, *routes_.app)) responder->reject(not_found);
}

}  // namespace shell
