/*
 * Implements Platform on GTK and WebKitGTK. init starts the GL probe on another thread, opens the
 * display and builds the one web context with the data and cache directories. register_scheme and
 * create_window must come after init, since both use that context. create_window waits once for
 * the probe and, on software-only GL, marks the page and may turn compositing off. run, quit and
 * run_on_main drive the GTK main loop, while pick_files and open_with_default_handler reach the
 * desktop. Handlers passed to GLib are heap copies, freed by GLib's destroy notifications or, for
 * the file chooser, by its response handler.
 */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <future>
#include <memory>
#include <string>

#include "shell/platform/gtk/cpu_raster_mark.h"
#include "shell/platform/gtk/gl_renderer_probe.h"
#include "shell/platform/gtk/gtk_scheme_request.h"
#include "shell/platform/gtk/gtk_window.h"
#include "shell/platform/gtk/toolkit_compat.h"
#include "shell/platform/gtk/webkit_compat.h"
#include "shell/platform/platform.h"

namespace shell::platform {

namespace gtk {
namespace {

class GtkPlatform final : public Platform {
 public:
  // Releases the context and each window's script manager that create_window kept.
  ~GtkPlatform() override {
    if (context_) g_object_unref(context_);
    for (WebKitUserContentManager* manager : script_managers_) g_object_unref(manager);
  }

  Result<void> init(const WebSetup& setup) override {
    // Asked beside the rest of the start-up; the first window waits for the answer.
    gl_renderer_ = std::async(std::launch::async, probe_gl_renderer);
    if (!gtk_init_check(nullptr, nullptr)) return make_error(ErrorKind::io, "cannot open the display");
    install_toolkit_workarounds();
    // The context takes its own reference to the data manager, so ours is dropped right after.
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", setup.data_dir.c_str(), "base-cache-directory", setup.cache_dir.c_str(), nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_compat_ = WebKitCompat::install(context_);
    setup_ = setup;
    return {};
  }

  void register_scheme(const std::string& scheme, SchemeHandler handler) override {
    // WebKit owns the heap copy and deletes it through the destroy notification below.
    auto* stored = new SchemeHandler(std::move(handler));
    webkit_web_context_register_uri_scheme(
        context_, scheme.c_str(),
        [](WebKitURISchemeRequest* request, gpointer data) {
          (*static_cast<SchemeHandler*>(data))(std::make_shared<GtkSchemeRequest>(request));
        },
        stored, [](gpointer data) { delete static_cast<SchemeHandler*>(data); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    // Marked secure and CORS-enabled, so pages served on the scheme count as a secure origin.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  }

  Result<std::unique_ptr<NativeWindow>> create_window(const WindowConfig& config, const std::string& url,
                                                      std::span<const std::uint8_t> icon_png,
                                                      std::vector<std::string> document_start_scripts,
                                                      WindowEvents events) override {
    // get() can be called only once, after which valid() is false, so later windows reuse the
    // cached software_gl_only_.
    if (gl_renderer_.valid()) software_gl_only_ = !gl_renderer_.get().hardware;
    // Inserted first, so the class is set before any other document-start script runs.
    if (software_gl_only_) document_start_scripts.insert(document_start_scripts.begin(), cpu_raster_mark_script());
    WebKitUserContentManager* scripts = webkit_user_content_manager_new();
    std::vector<const gchar*> allow;
    for (const std::string& pattern : setup_.script_allow_list) allow.push_back(pattern.c_str());
    // WebKit reads the allow list as a null-terminated array of URL patterns.
    allow.push_back(nullptr);
    for (const std::string& source : document_start_scripts) {
      WebKitUserScript* script =
          webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow.data(), nullptr);
      webkit_user_content_manager_add_script(scripts, script);
      webkit_user_script_unref(script);
    }
    // Kept until the platform is destroyed, even after its window closes.
    script_managers_.push_back(scripts);
    // On a CPU rasteriser WebKit's compositor costs cores for the page's blurred and animated
    // layers; drawing without it costs a fraction, where the engine draws the whole window so.
    // A real GPU keeps WebKit's own policy.
    const bool without_compositor = software_gl_only_ && WebKitCompat::draws_whole_without_compositor();
    // The compositor is turned off only when GL is software-only and the engine can draw the whole
    // window without it; the last argument passes the opposite of that.
    return std::unique_ptr<NativeWindow>(std::make_unique<GtkWebWindow>(config, url, context_, scripts, icon_png,
                                                                        std::move(events), !without_compositor));
  }

  int run() override {
    // A quit before run makes run return at once with the code already set.
    if (!quit_requested_) gtk_main();
    return exit_code_;
  }

  // A repeated quit only replaces the exit code. The loop is left only if it is running, otherwise
  // the flag stops run from entering it.
  void quit(int code) override {
    exit_code_ = code;
    if (quit_requested_) return;
    quit_requested_ = true;
    if (gtk_main_level() > 0) gtk_main_quit();
  }

  void run_on_main(std::function<void()> fn) override {
    auto* task = new std::function<void()>(std::move(fn));
    // Runs once on the main loop at default priority; the destroy notification deletes the heap
    // copy after it runs.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

  void pick_files(NativeWindow& parent, const FileDialogOptions& options,
                  std::function<void(std::vector<std::string>)> done) override {
    // A window of another type gives a null cast, and the chooser then opens without a parent.
    auto* window = dynamic_cast<GtkWebWindow*>(&parent);
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(options.title ? options.title->c_str() : nullptr,
                                                                window ? window->gtk_window() : nullptr,
                                                                GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    // Modal: while it is open, input to the main window (a key re-pressing the focused button)
    // must not reach the page and open a second chooser.
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), options.multiple);
    for (const FileFilter& filter : options.filters) {
      GtkFileFilter* gtk_filter = gtk_file_filter_new();
      gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
      for (const std::string& extension : filter.extensions) {
        // "*" passes as it is; any other extension becomes a case-blind glob.
        gtk_file_filter_add_pattern(gtk_filter, extension == "*" ? "*" : case_blind_pattern(extension).c_str());
      }
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), gtk_filter);
    }
    // Freed by the response handler, which takes it into a unique_ptr before calling it.
    auto* callback = new std::function<void(std::vector<std::string>)>(std::move(done));
    // The unary + turns the capture-less lambda into a plain function pointer for G_CALLBACK.
    g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                       std::unique_ptr<std::function<void(std::vector<std::string>)>> fn(
                           static_cast<std::function<void(std::vector<std::string>)>*>(data));
                       std::vector<std::string> paths;
                       // Any response other than accept, a cancel included, reports an empty list.
                       if (response == GTK_RESPONSE_ACCEPT) {
                         GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
                         for (GSList* it = names; it; it = it->next) {
                           paths.emplace_back(static_cast<const char*>(it->data));
                         }
                         g_slist_free_full(names, g_free);
                       }
                       // Releases the chooser's own reference before the callback runs, so the
                       // callback gets only the paths.
                       g_object_unref(dialog);
                       (*fn)(std::move(paths));
                     }),
                     callback);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  }

  Result<void> open_with_default_handler(const std::string& target) override {
    std::string uri = target;
    // An absolute path becomes a file URI; anything else, an empty target included, is passed on
    // as a URI.
    if (!target.empty() && target.front() == '/') {
      gchar* file_uri = g_filename_to_uri(target.c_str(), nullptr, nullptr);
      if (!file_uri) return make_error(ErrorKind::invalid_argument, "invalid path: " + target);
      uri = file_uri;
      g_free(file_uri);
    }
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
      // Uses GLib's message when there is one, and a generic one naming the target otherwise.
      std::string message = error ? error->message : "cannot open " + target;
      if (error) g_error_free(error);
      return make_error(ErrorKind::io, message);
    }
    return {};
  }

 private:
  // Brackets each ASCII letter with its lower and upper case, so "Mp3" becomes "*.[mM]p3"; digits
  // and other characters stay as they are.
  static std::string case_blind_pattern(const std::string& extension) {
    std::string pattern = "*.";
    for (char c : extension) {
      if (g_ascii_isalpha(c)) {
        pattern += '[';
        pattern += g_ascii_tolower(c);
        pattern += g_ascii_toupper(c);
        pattern += ']';
      } else {
        pattern += c;
      }
    }
    return pattern;
  }

  // Outlives the context, released in the destructor: web processes keep their bus to the end.
  std::unique_ptr<WebKitCompat> webkit_compat_;
  // Created by init and used by every scheme and window after it.
  WebKitWebContext* context_ = nullptr;
  // Kept for the script allow list that each new window applies.
  WebSetup setup_;
  // One-shot: consumed by the first create_window.
  std::future<GlRendererFacts> gl_renderer_;
  // The probe's answer, cached for every window after the first.
  bool software_gl_only_ = false;
  // One manager per created window, released in the destructor.
  std::vector<WebKitUserContentManager*> script_managers_;
  // Set by quit and returned by run.
  int exit_code_ = 0;
  // Makes quit act only once and lets run skip the loop when quit came first.
  bool quit_requested_ = false;
};

}  // namespace
}  // namespace gtk

// The platform's only factory here; init must be called before anything else is used.
std::unique_ptr<Platform> make_platform() { return std::make_unique<gtk::GtkPlatform>(); }

}  // namespace shell::platform
