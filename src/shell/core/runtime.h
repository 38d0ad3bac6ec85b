/*
 * Declares the running application behind AppHandle. run() creates the data and cache directories
 * and claims the single instance. It then starts the platform, the local-file server, the IPC
 * bridge and the two URL schemes, sets up the plugins, opens each configured window and runs the
 * loop until quit. Work from other threads reaches windows only through run_on_main. Page messages
 * go through call_page_callback, which drops any message meant for a load that is no longer
 * current.
 */
#pragma once
// The running application: what AppHandle promises, over the platform layer.

#include <map>
#include <memory>
#include <vector>

#include "shell/core/builder.h"
#include "shell/core/quit_signals.h"
#include "shell/core/runtime_observer.h"
#include "shell/core/single_instance.h"
#include "shell/ipc/event_registry.h"
#include "shell/ipc/page_loads.h"
#include "shell/platform/platform.h"
#include "shell/protocols/asset_cache.h"
#include "shell/protocols/local_file_server.h"

namespace shell {

class Runtime final : public AppHandle {
 public:
  Runtime(Context context, std::vector<std::unique_ptr<Plugin>> plugins, StateTable states,
          InvokeHandler invoke_handler, SetupHook setup, ObserverFactory observer_factory = {});
  // Releases the states first, while the loop and windows they may post to still exist.
  ~Runtime() override;

  Result<int> run();

  Window* window(std::string_view label) override;
  const StateTable& states() const override { return states_; }
  std::uint32_t listen(std::string event, PageRef page, std::uint32_t handler) override;
  void unlisten(std::string_view event, std::uint32_t event_id) override;
  Result<void> emit(std::string_view event, const Json& payload) override;
  void call_page_callback(const PageRef& page, std::uint32_t handler, const Json& message) override;
  void run_on_main(std::function<void()> fn) override;
  void pick_files(Window& parent, const FileDialogOptions& options,
                  std::function<void(std::vector<std::string>)> done) override;
  Result<void> open_with_default_handler(const std::string& target) override;
  PathScope& fs_scope() override { return fs_scope_; }
  PathScope& local_file_scope() override { return local_file_scope_; }
  void exit(int code) override;
  void restart() override;

 private:
  platform::NativeWindow* native_window(std::string_view label);
  bool is_app_origin(const std::string& url) const;
  std::string page_url(const WindowConfig& config) const;
  void window_destroyed(const std::string& label);
  void page_committed(const std::string& label);
  void files_dropped(const std::vector<std::string>& paths);

  Context context_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  StateTable states_;
  InvokeHandler invoke_handler_;
  SetupHook setup_;
  ObserverFactory observer_factory_;
  PathScope fs_scope_;
  // Seeded from the configured asset protocol scope; dropped files and stored local-file paths
  // from the first page load are added to it at run time.
  PathScope local_file_scope_;
  EventRegistry events_;
  PageLoads page_loads_;
  // Null until run() creates it; run_on_main silently drops work before then.
  std::unique_ptr<platform::Platform> platform_;
  std::unique_ptr<QuitSignals> quit_signals_;
  std::unique_ptr<LocalFileServer> local_files_;
  std::unique_ptr<AssetCache> asset_cache_;
  std::unique_ptr<IpcBridge> bridge_;
  // std::less<> lets lookups take a string_view without building a string. A destroyed window is
  // erased on a later loop turn, and the loop quits once the map is empty.
  std::map<std::string, std::unique_ptr<platform::NativeWindow>, std::less<>> windows_;
  std::unique_ptr<RuntimeObserver> observer_;
  std::unique_ptr<InstanceListener> instance_;
  std::vector<std::string> earlier_local_file_secrets_;
  // Set by the first stored-files report, so only the first page load of a run can widen
  // local_file_scope_.
  bool stored_local_files_taken_ = false;
  // Set on the main loop by restart(); after the loop returns, run() execs executable_path_
  // instead of returning.
  bool restart_requested_ = false;
  // Resolved in the constructor, before an update can rename a new file over the running one.
  std::string executable_path_;
};

}  // namespace shell
