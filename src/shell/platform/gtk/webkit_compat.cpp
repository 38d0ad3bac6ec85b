#include "shell/platform/gtk/webkit_compat.h"

#include <cstdio>
#include <string>

namespace shell::platform::gtk {
namespace {

// The web processes' extension folder, beside the executable; absent when the executable is
// not the program (a test's or a benchmark's).
Result<std::string> web_process_extension_dir() {
  gchar* executable = g_file_read_link("/proc/self/exe", nullptr);
  if (!executable) return make_error(ErrorKind::io, "cannot read /proc/self/exe");
  gchar* parent = g_path_get_dirname(executable);
  gchar* dir = g_build_filename(parent, TAVRO_WEB_PROCESS_DIR_NAME, nullptr);
  Result<std::string> found = g_file_test(dir, G_FILE_TEST_IS_DIR)
                                  ? Result<std::string>(std::string(dir))
                                  : make_error(ErrorKind::not_found, std::string("no folder ") + dir);
  g_free(dir);
  g_free(parent);
  g_free(executable);
  return found;
}

void say_fallback(const char* what, const std::string& why) {
  std::fprintf(stderr, "Failed to init %s: %s\n", what, why.c_str());
}

}  // namespace

bool WebKitCompat::draws_whole_without_compositor() {
  // Seen drawing whole: 2.50; seen leaving black what did not change: 2.54.
  return webkit_get_major_version() == 2 && webkit_get_minor_version() <= 50;
}

std::unique_ptr<WebKitCompat> WebKitCompat::install(WebKitWebContext* context) {
  std::unique_ptr<WebKitCompat> compat(new WebKitCompat());
  Result<std::string> dir = web_process_extension_dir();
  if (!dir) {
    say_fallback("the web processes' extension", dir.error().message);
    return compat;
  }
  // Without the bus the extension still collects discarded elements; their players stay on the
  // session bus.
  auto bus = WebProcessBus::start();
  if (bus) {
    compat->web_process_bus_ = std::move(bus.value());
  } else {
    say_fallback("the web processes' bus", bus.error().message);
  }
  webkit_web_context_set_web_extensions_directory(context, dir.value().c_str());
  webkit_web_context_set_web_extensions_initialization_user_data(
      context, g_variant_new_string(compat->web_process_bus_ ? compat->web_process_bus_->address().c_str() : ""));
  return compat;
}

}  // namespace shell::platform::gtk
