#include "shell/core/runtime.h"

#include <glib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "shell/core/fatal.h"
#include "shell/ipc/bridge_script.h"
#include "shell/protocols/app_protocol.h"
#include "shell/protocols/local_file_rebase_script.h"
#include "shell/protocols/stored_local_files.h"

namespace shell {

namespace {

constexpr const char* kAppPagePrefix = "tavro://localhost/";

// Read once at start: after an update has been renamed over the installed file,
// /proc/self/exe names the old, deleted one.
std::string own_executable_path() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string("/proc/self/exe") : path.string();
}

[[noreturn]] void exec_self(const std::string& executable) {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    args.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (args.empty()) args.push_back("tavro");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  ::execv(executable.c_str(), argv.data());
  fatal(std::string("restarting failed: ") + std::strerror(errno));
}

}  // namespace

Runtime::Runtime(Context context, std::vector<std::unique_ptr<Plugin>> plugins, StateTable states,
                 InvokeHandler invoke_handler, SetupHook setup, ObserverFactory observer_factory)
    : context_(std::move(context)),
      plugins_(std::move(plugins)),
      states_(std::move(states)),
      invoke_handler_(std::move(invoke_handler)),
      setup_(std::move(setup)),
      observer_factory_(std::move(observer_factory)),
      local_file_scope_(context_.config.security.asset_protocol_scope),
      executable_path_(own_executable_path()) {}

Runtime::~Runtime() {
  // The states go first, while all they may reach through this handle still stands: a state can
  // own a thread (the media controls') that emits and posts to the loop until it is released.
  states_ = StateTable();
  observer_.reset();
  windows_.clear();
  bridge_.reset();
  local_files_.reset();
  instance_.reset();
}

Result<int> Runtime::run() {
  if (!context_.assets) return make_error(ErrorKind::internal, "the application context holds no asset table");
  const std::string& identifier = context_.config.identifier;
  std::string data_dir = std::string(g_get_user_data_dir()) + "/" + identifier;
  std::string cache_dir = std::string(g_get_user_cache_dir()) + "/" + identifier;
  if (g_mkdir_with_parents(data_dir.c_str(), 0700) != 0 || g_mkdir_with_parents(cache_dir.c_str(), 0700) != 0) {
    return make_error(ErrorKind::io, "cannot create the data directories " + data_dir + " and " + cache_dir);
  }

  // A second copy raises the first one's window and leaves before it opens the display or
  // writes any file of the first one (local storage, the local-file endpoint).
  auto claim = claim_single_instance(std::string(g_get_user_runtime_dir()) + "/" + identifier, [this] {
    if (auto* window = native_window("main")) window->present();
  });
  if (!claim) return claim.error();
  if (claim.value().other_running) return 0;
  instance_ = std::move(claim.value().listener);

  platform_ = platform::make_platform();
  quit_signals_ = std::make_unique<QuitSignals>([this] { platform_->quit(0); });
  platform::WebSetup web{data_dir, cache_dir, {std::string(kAppPagePrefix) + "*"}};
#ifdef TAVRO_DEV_BUILD
  if (context_.config.build.dev_url) web.script_allow_list.push_back(context_.config.build.dev_url->text() + "*");
#endif
  if (auto ready = platform_->init(web); !ready) return ready.error();

  auto server = LocalFileServer::start(local_file_scope_);
  if (!server) return server.error();
  local_files_ = std::move(server.value());
  earlier_local_file_secrets_ = remember_local_file_secret(data_dir + "/local-file-secrets", local_files_->secret());

  IpcBridge::Routes routes;
  routes.app = this;
  routes.authority = context_.authority.get();
  for (const auto& plugin : plugins_) routes.plugins.emplace(plugin->name(), plugin.get());
  routes.dispatcher = invoke_handler_;
  routes.post_to_main = [this](std::function<void()> fn) { run_on_main(std::move(fn)); };
  routes.is_app_origin = [this](const std::string& url) { return is_app_origin(url); };
  routes.loads = &page_loads_;
  // Only the first load of a run: a later one's storage may hold what the page itself put there.
  routes.stored_local_files = [this](const std::vector<std::string>& urls) {
    if (stored_local_files_taken_) return;
    stored_local_files_taken_ = true;
    for (const auto& path : stored_local_file_paths(urls, earlier_local_file_secrets_))
      local_file_scope_.allow_path(path);
  };
  routes.observe = [this](const Invoke& call, const std::string& refusal) {
    if (observer_) observer_->command_received(call, refusal);
  };
  bridge_ = std::make_unique<IpcBridge>(std::move(routes));

  asset_cache_ = std::make_unique<AssetCache>(*context_.assets);
  asset_cache_->decode_all_in_background();
  platform_->register_scheme("tavro", [this](std::shared_ptr<platform::SchemeRequest> request) {
    CachedAssetResponse asset = serve_asset_request(*asset_cache_, request->path());
    request->respond(platform::SchemeResponse{asset.status, asset.content_type, {}, {}, std::move(asset.body)});
  });
  platform_->register_scheme("tavro-ipc",
                             [this](std::shared_ptr<platform::SchemeRequest> request) { bridge_->handle(request); });

  for (const auto& plugin : plugins_) plugin->setup(*this);

  if (observer_factory_) observer_ = observer_factory_([this](std::string_view label) { return native_window(label); });

  for (const WindowConfig& config : context_.config.windows) {
    // The rebase first: the bridge script's first ask carries what it moved.
    std::vector<std::string> scripts{
        local_file_rebase_script(local_files_->base_url(), kAppPagePrefix, earlier_local_file_secrets_),
        bridge_script(config.label, local_files_->base_url(), kAppPagePrefix)};
    for (const auto& plugin : plugins_) {
      for (std::string& script : plugin->init_scripts()) scripts.push_back(std::move(script));
    }
    platform::WindowEvents events;
    events.destroyed = [this, label = config.label] { window_destroyed(label); };
    events.page_committed = [this, label = config.label] { page_committed(label); };
    if (config.drag_drop)
      events.files_dropped = [this](const std::vector<std::string>& paths) { files_dropped(paths); };
    if (observer_) {
      events.page_loaded = [this, label = config.label] { observer_->page_loaded(label); };
      events.navigation_requested = [this, label = config.label](const std::string& url, bool new_window) {
        observer_->navigation_requested(label, url, new_window);
      };
    }
    // Nothing of the page reaches this thread before the loop runs, after the setup step: the
    // web process starts on the page while the setup runs.
    auto window = platform_->create_window(config, page_url(config), context_.window_icon_png, std::move(scripts),
                                           std::move(events));
    if (!window) return window.error();
    windows_.emplace(config.label, std::move(window.value()));
  }

  if (setup_) {
    if (auto done = setup_(*this); !done) fatal(done.error().message);
  }

  int code = platform_->run();
  // A second signal during the teardown ends the program at once, as the user then means.
  quit_signals_.reset();
  if (restart_requested_) exec_self(executable_path_);
  return code;
}

std::string Runtime::page_url(const WindowConfig& config) const {
#ifdef TAVRO_DEV_BUILD
  if (context_.config.build.dev_url) return context_.config.build.dev_url->text();
#endif
  return std::string(kAppPagePrefix) + (config.url == "index.html" ? "" : config.url);
}

bool Runtime::is_app_origin(const std::string& url) const {
#ifdef TAVRO_DEV_BUILD
  if (context_.config.build.dev_url && url.starts_with(context_.config.build.dev_url->text())) return true;
#endif
  return url.starts_with(kAppPagePrefix);
}

void Runtime::window_destroyed(const std::string& label) {
  // Not from inside the window's own signal: drop it on the next turn of the loop.
  run_on_main([this, label] {
    windows_.erase(label);
    if (windows_.empty()) platform_->quit(0);
  });
}

void Runtime::page_committed(const std::string& label) {
  // Listeners, callbacks and tokens belong to one document; the new one starts with none.
  page_loads_.begin(label);
  events_.forget_window(label);
}

void Runtime::files_dropped(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    fs_scope_.allow_path(path);
    local_file_scope_.allow_path(path);
  }
}

platform::NativeWindow* Runtime::native_window(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

Window* Runtime::window(std::string_view label) { return native_window(label); }

std::uint32_t Runtime::listen(std::string event, PageRef page, std::uint32_t handler) {
  return events_.listen(std::move(event), std::move(page), handler);
}

void Runtime::unlisten(std::string_view event, std::uint32_t event_id) { events_.unlisten(event, event_id); }

Result<void> Runtime::emit(std::string_view event, const Json& payload) {
  if (!is_valid_event_name(event))
    return make_error(ErrorKind::invalid_argument, "invalid event name: " + std::string(event));
  for (const EventListener& listener : events_.listeners_of(event)) {
    call_page_callback(listener.page, listener.handler,
                       Json{{"event", listener.event}, {"id", listener.id}, {"payload", payload}});
  }
  return {};
}

void Runtime::call_page_callback(const PageRef& page, std::uint32_t handler, const Json& message) {
  // ensure_ascii keeps the text a plain JavaScript literal whatever the payload holds. The page
  // drops a message of another load too: a new document may have come before the script runs.
  std::string script = "window.__TAVRO__ && window.__TAVRO__.dispatch(" + std::to_string(handler) + ", " +
                       message.dump(-1, ' ', true, Json::error_handler_t::replace) + ", " + std::to_string(page.load) +
                       ");";
  run_on_main([this, page, script = std::move(script)] {
    if (!page_loads_.is_current(page.window_label, page.load)) return;
    if (auto* window = native_window(page.window_label)) window->eval_script(script);
  });
}

void Runtime::run_on_main(std::function<void()> fn) {
  // Before the run there is no loop to hand work to.
  if (platform_) platform_->run_on_main(std::move(fn));
}

void Runtime::pick_files(Window& parent, const FileDialogOptions& options,
                         std::function<void(std::vector<std::string>)> done) {
  run_on_main([this, label = parent.label(), options, done = std::move(done)]() mutable {
    platform::NativeWindow* window = native_window(label);
    if (!window) {
      done({});
      return;
    }
    platform_->pick_files(*window, options, std::move(done));
  });
}

Result<void> Runtime::open_with_default_handler(const std::string& target) {
  return platform_->open_with_default_handler(target);
}

void Runtime::exit(int code) {
  run_on_main([this, code] { platform_->quit(code); });
}

void Runtime::restart() {
  run_on_main([this] {
    restart_requested_ = true;
    platform_->quit(0);
  });
}

}  // namespace shell
