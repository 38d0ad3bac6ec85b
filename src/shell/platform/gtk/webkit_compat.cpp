#include "shell/platform/gtk/webkit_compat.h"

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "shell/platform/gtk/web_process/messages.h"

namespace shell::platform::gtk {
namespace {

constexpr guint kCollectAfterJoinMs = 1500;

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

// Joins are told on the bus's thread; one collection request is pending at a time, and joins
// meanwhile get one more, a moment after it, so a flood of them costs the page a collection per
// moment, not one per join.
std::function<void()> collect_after_joins(WebKitWebContext* context) {
  struct Collection {
    std::shared_ptr<WebKitWebContext> context;
    std::mutex mutex;
    bool pending = false;
    bool joined_meanwhile = false;
  };
  auto collection = std::make_shared<Collection>();
  collection->context.reset(WEBKIT_WEB_CONTEXT(g_object_ref(context)), g_object_unref);
  return [collection] {
    {
      std::lock_guard lock(collection->mutex);
      if (collection->pending) {
        collection->joined_meanwhile = true;
        return;
      }
      collection->pending = true;
    }
    GSource* later = g_timeout_source_new(kCollectAfterJoinMs);
    g_source_set_callback(
        later,
        [](gpointer data) -> gboolean {
          Collection& asked = **static_cast<std::shared_ptr<Collection>*>(data);
          webkit_web_context_send_message_to_all_extensions(asked.context.get(),
                                                            webkit_user_message_new(kCollectDiscardedMessage, nullptr));
          std::lock_guard lock(asked.mutex);
          if (asked.joined_meanwhile) {
            asked.joined_meanwhile = false;
            return G_SOURCE_CONTINUE;
          }
          asked.pending = false;
          return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<Collection>(collection),
        [](gpointer data) { delete static_cast<std::shared_ptr<Collection>*>(data); });
    g_source_attach(later, nullptr);
    g_source_unref(later);
  };
}

}  // namespace

std::unique_ptr<WebKitCompat> WebKitCompat::install(WebKitWebContext* context) {
  std::unique_ptr<WebKitCompat> compat(new WebKitCompat());
  Result<std::string> dir = web_process_extension_dir();
  if (!dir) {
    say_fallback("the web processes' extension", dir.error().message);
    return compat;
  }
  auto bus = WebProcessBus::start(collect_after_joins(context));
  if (!bus) {
    say_fallback("the web processes' bus", bus.error().message);
    return compat;
  }
  compat->web_process_bus_ = std::move(bus.value());
  webkit_web_context_set_web_extensions_directory(context, dir.value().c_str());
  webkit_web_context_set_web_extensions_initialization_user_data(
      context, g_variant_new_string(compat->web_process_bus_->address().c_str()));
  return compat;
}

}  // namespace shell::platform::gtk
