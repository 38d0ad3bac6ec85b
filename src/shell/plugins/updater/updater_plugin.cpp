// The update plugin: check the feed, then download, verify and install what it offers.

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "shell/core/app_handle.h"
#include "shell/ipc/args.h"
#include "shell/plugins/plugins.h"
#include "shell/plugins/updater/installer.h"
#include "shell/plugins/updater/update_flow.h"

namespace shell::plugins {
namespace {

using updater::FeedRelease;
using updater::UpdaterConfig;

// Offers the page has been told about, by the id it hands back to install one.
struct Offers {
  // Guards next_rid and by_rid; installing is atomic and is read without it.
  std::mutex mutex;
  // Ids start at 1 and grow by one for each release a check finds, so repeated checks store the
  // same release under new ids.
  std::uint32_t next_rid = 1;
  std::map<std::uint32_t, FeedRelease> by_rid;
  // Set by the exchange in install before its thread starts; cleared by that thread when
  // download_and_install returns, or at once if the thread could not start.
  std::atomic<bool> installing{false};
};

// False when no thread could be started; the call has then been answered.
template <class Fn>
bool run_detached(const std::shared_ptr<InvokeResponder>& responder, Fn fn) {
  // std::thread's constructor throws std::system_error when no thread can be created; that is
  // turned into a rejection here.
  try {
    std::thread(std::move(fn)).detach();
    return true;
  } catch (const std::system_error& e) {
    responder->reject(make_error(ErrorKind::internal, std::string("cannot start the updater: ") + e.what()));
    return false;
  }
}

// Answers the page's "check" and "download_and_install" commands on detached threads and remembers
// each release it reports.
class UpdaterPlugin final : public Plugin {
 public:
  UpdaterPlugin(Json settings, std::string current_version)
      : settings_(std::move(settings)),
        current_version_(std::move(current_version)),
        offers_(std::make_shared<Offers>()),
        installed_(updater::installed_executable()) {}

  std::string name() const override { return "updater"; }

  // False means the command is not handled here; true means this plugin answers it, now or from
  // its thread.
  bool invoke(AppHandle& app, const std::string& command, Invoke& call) override {
    if (command == "check") {
      check(call);
    } else if (command == "download_and_install") {
      install(app, call);
    } else {
      return false;
    }
    return true;
  }

 private:
  void check(Invoke& call) {
    // The config is read from the settings on every call, so a bad setting is rejected before any
    // thread starts.
    auto config = updater::updater_config(settings_);
    if (!config) return call.responder->reject(config.error());
    // Everything the thread uses is copied in; offers is a shared_ptr, so the Offers outlive the
    // plugin while the thread runs.
    run_detached(call.responder,
                 [config = config.value(), current = current_version_, offers = offers_, responder = call.responder] {
                   auto found = updater::check_for_update(config, current, updater::current_platform_key());
                   if (!found) return responder->reject(found.error());
                   // No newer release is answered with null.
                   if (!found.value()) return responder->resolve(nullptr);
                   const FeedRelease& release = *found.value();
                   Json answer = {{"version", release.version_text},
                                  {"currentVersion", current},
                                  {"body", release.notes},
                                  {"date", release.pub_date.empty() ? Json(nullptr) : Json(release.pub_date)}};
                   {
                     std::lock_guard lock(offers->mutex);
                     // The first release found is given rid 1 and the next rid 2; the page sends
                     // the rid back to install that release.
                     std::uint32_t rid = offers->next_rid++;
                     offers->by_rid[rid] = release;
                     answer["rid"] = rid;
                   }
                   responder->resolve(std::move(answer));
                 });
  }

  void install(AppHandle& app, Invoke& call) {
    auto rid = id_arg(call.args, "download_and_install", "rid");
    if (!rid) return call.responder->reject(rid.error());
    auto channel = id_arg(call.args, "download_and_install", "onEvent");
    if (!channel) return call.responder->reject(channel.error());
    FeedRelease release;
    {
      std::lock_guard lock(offers_->mutex);
      auto it = offers_->by_rid.find(rid.value());
      if (it == offers_->by_rid.end())
        return call.responder->reject(make_error(
            ErrorKind::not_found, "no update with id " + std::to_string(rid.value()) + "; check for updates first"));
      // The release is copied so the lock is not held through the download.
      release = it->second;
    }
    auto config = updater::updater_config(settings_);
    if (!config) return call.responder->reject(config.error());
    const auto& target = installed_;
    if (!target) return call.responder->reject(target.error());
    // exchange returns the old flag, so only one installation runs at a time. It comes after every
    // synchronous rejection above, so none of them can leave the flag set.
    if (offers_->installing.exchange(true))
      return call.responder->reject(make_error(ErrorKind::invalid_state, "an update is already being installed"));

    const bool started = run_detached(call.responder, [&app, page = PageRef{call.origin.window_label, call.origin.load},
                                                       id = channel.value(), config = config.value(), release,
                                                       target = target.value(), offers = offers_,
                                                       responder = call.responder] {
      // Messages are posted with run_on_main, so page callbacks are only made on the main thread;
      // each message is moved into the posted task.
      auto send = [&app, page, id](Json message) {
        app.run_on_main([&app, page, id, message = std::move(message)] { app.call_page_callback(page, id, message); });
      };
      updater::FetchHooks hooks;
      // The hooks capture send by reference; they are called only inside download_and_install,
      // while send still exists.
      hooks.started = [&](std::optional<std::uint64_t> length) {
        send({{"event", "Started"}, {"data", {{"contentLength", length ? Json(*length) : Json(nullptr)}}}});
      };
      hooks.chunk = [&](std::size_t n) { send({{"event", "Progress"}, {"data", {{"chunkLength", n}}}}); };
      auto finished = [&] { send({{"event", "Finished"}}); };
      auto installed = updater::download_and_install(config, release, target, hooks, finished);
      // The flag is cleared before the answer is sent, so a page reacting to the answer can start
      // another installation.
      offers->installing = false;
      if (!installed) return responder->reject(installed.error());
      responder->resolve(nullptr);
    });
    // Otherwise every later installation would be refused as already running.
    if (!started) offers_->installing = false;
  }

  Json settings_;
  std::string current_version_;
  std::shared_ptr<Offers> offers_;
  // Read at start: once an update has been renamed over it, /proc/self/exe names
  // "<exe> (deleted)", and a second installation must still replace the installed file.
  Result<std::filesystem::path> installed_;
};

}  // namespace

std::unique_ptr<Plugin> make_updater_plugin(Json updater_settings, std::string current_version) {
  return std::make_unique<UpdaterPlugin>(std::move(updater_settings), std::move(current_version));
}

}  // namespace shell::plugins
