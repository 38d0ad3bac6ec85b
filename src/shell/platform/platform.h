#pragma once
// The one seam between the shell and a windowing toolkit with a web view. GTK 3 +
// WebKitGTK lives in platform/gtk/; another platform would sit beside it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "shell/core/app_handle.h"
#include "shell/core/config.h"
#include "shell/core/result.h"
#include "shell/core/window.h"
#include "shell/ipc/invoke.h"

namespace shell::platform {

struct SchemeResponse {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  Bytes body;
  // When set, the body instead of `body`, passed on without a copy.
  std::optional<ByteBuffer> shared_body = std::nullopt;
};

// One request of a custom URI scheme. Answered once, on the main thread.
class SchemeRequest {
 public:
  virtual ~SchemeRequest() = default;
  virtual std::string path() const = 0;  // as sent, still percent-encoded
  virtual std::string method() const = 0;
  virtual Bytes body() = 0;
  // A request header, empty when absent.
  virtual std::string header(const std::string& name) const = 0;
  virtual std::string page_uri() const = 0;  // the requesting web view's current address
  virtual std::string window_label() const = 0;
  virtual void respond(SchemeResponse response) = 0;
};
using SchemeHandler = std::function<void(std::shared_ptr<SchemeRequest>)>;

class NativeWindow : public Window {
 public:
  // Shows the window above the others and gives it the focus.
  virtual void present() = 0;
  // Runs an async function body in the page; `done` gets the returned value's JSON text.
  virtual void call_async_function(const std::string& body, std::function<void(Result<std::string>)> done) = 0;
};

struct WindowEvents {
  std::function<void()> destroyed;
  std::function<void()> page_loaded;
  // A new document is showing in the main frame (before any of its scripts has run).
  std::function<void()> page_committed;
  // Files from another program were dropped on the window; the web view never sees the drop.
  // Unset: drops of files are refused.
  std::function<void(const std::vector<std::string>& paths)> files_dropped;
  // The page asks to go to url (new_window: the request would open another window).
  std::function<void(const std::string& url, bool new_window)> navigation_requested;
};

struct WebSetup {
  std::string data_dir;  // persistent storage of the web view (local storage included)
  std::string cache_dir;
  std::vector<std::string> script_allow_list;  // URL patterns the document-start scripts run on
};

class Platform {
 public:
  virtual ~Platform() = default;
  virtual Result<void> init(const WebSetup& setup) = 0;
  // Registered as secure and CORS-enabled.
  virtual void register_scheme(const std::string& scheme, SchemeHandler handler) = 0;
  // The window's web view asks for `url` before the window is mapped, so that the web process
  // starts while the window maps; nothing of the page arrives before the loop runs.
  virtual Result<std::unique_ptr<NativeWindow>> create_window(const WindowConfig& config, const std::string& url,
                                                              std::span<const std::uint8_t> icon_png,
                                                              std::vector<std::string> document_start_scripts,
                                                              WindowEvents events) = 0;
  virtual int run() = 0;
  virtual void quit(int code) = 0;
  // Callable from any thread; fn runs later on the main thread.
  virtual void run_on_main(std::function<void()> fn) = 0;
  virtual void pick_files(NativeWindow& parent, const FileDialogOptions& options,
                          std::function<void(std::vector<std::string>)> done) = 0;
  virtual Result<void> open_with_default_handler(const std::string& target) = 0;
};

std::unique_ptr<Platform> make_platform();

}  // namespace shell::platform
