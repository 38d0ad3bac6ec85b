#pragma once
// What plugins, commands and the setup step may ask of the running shell.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/json.h"
#include "shell/core/managed_state.h"
#include "shell/core/path_scope.h"
#include "shell/core/result.h"
#include "shell/core/window.h"

namespace shell {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

// One document of one window: callbacks and listeners of a page end with its load.
struct PageRef {
  std::string window_label;
  std::uint64_t load = 0;
};

struct FileDialogOptions {
  bool multiple = false;
  std::vector<FileFilter> filters;
  std::optional<std::string> title;
};

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  virtual Window* window(std::string_view label) = 0;
  virtual const StateTable& states() const = 0;
  template <class T>
  T* state() const {
    return states().get<T>();
  }

  // Event listeners of the pages, by event name; a new load of the page drops its listeners.
  // Emitting is allowed from any thread.
  virtual std::uint32_t listen(std::string event, PageRef page, std::uint32_t handler) = 0;
  virtual void unlisten(std::string_view event, std::uint32_t event_id) = 0;
  virtual Result<void> emit(std::string_view event, const Json& payload) = 0;
  // Calls a page callback (a channel) of one load of a window's page:
  // __TAVRO__.dispatch(handler, message, load). Nothing arrives once another load is showing.
  virtual void call_page_callback(const PageRef& page, std::uint32_t handler, const Json& message) = 0;

  // Runs fn on the main thread, soon. Callable from any thread.
  virtual void run_on_main(std::function<void()> fn) = 0;

  // Native open dialog; `done` gets the picked paths (empty when cancelled), on the main thread.
  virtual void pick_files(Window& parent, const FileDialogOptions& options,
                          std::function<void(std::vector<std::string>)> done) = 0;
  // Opens an address or file with the system's default handler.
  virtual Result<void> open_with_default_handler(const std::string& target) = 0;

  virtual PathScope& fs_scope() = 0;
  virtual PathScope& local_file_scope() = 0;

  virtual void exit(int code) = 0;
  // Ends this process and starts the program anew (same executable path).
  virtual void restart() = 0;
};

}  // namespace shell
