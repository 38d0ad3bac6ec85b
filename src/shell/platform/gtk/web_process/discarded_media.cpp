#include "shell/platform/gtk/web_process/discarded_media.h"

#include <JavaScriptCore/JSBase.h>
#include <dlfcn.h>

#include <cstdio>
#include <vector>

namespace shell::platform::gtk {
namespace {

constexpr const char* kPagesKey = "tavro-pages";

constexpr const char* kCollectNowKey = "tavro-collect-now";
constexpr const char* kCollectNowSymbol = "JSSynchronousGarbageCollectForDebugging";

using CollectNow = void (*)(JSContextRef);

// Outside JavaScriptCore's public headers (see webkit_compat.h), so looked up rather than linked;
// without it, the public hint, said once.
CollectNow look_up_collect_now() {
  auto collect = reinterpret_cast<CollectNow>(dlsym(RTLD_DEFAULT, kCollectNowSymbol));
  if (!collect) {
    std::fprintf(stderr, "Failed to init the immediate collection of discarded media: JavaScriptCore exports no %s\n",
                 kCollectNowSymbol);
  }
  return collect;
}

std::vector<guint64>* pages_of(WebKitWebExtension* extension) {
  return static_cast<std::vector<guint64>*>(g_object_get_data(G_OBJECT(extension), kPagesKey));
}

void on_page_created(WebKitWebExtension* extension, WebKitWebPage* page, gpointer) {
  pages_of(extension)->push_back(webkit_web_page_get_id(page));
}

gboolean on_message(WebKitWebExtension* extension, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), kCollectDiscardedMessage) != 0) return FALSE;
  std::vector<guint64>* pages = pages_of(extension);
  std::erase_if(*pages, [extension](guint64 id) { return webkit_web_extension_get_page(extension, id) == nullptr; });
  for (guint64 id : *pages) {
    // The one way to reach the page's heap: its JSCContext offers no collection.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    WebKitFrame* frame = webkit_web_page_get_main_frame(webkit_web_extension_get_page(extension, id));
    JSGlobalContextRef context = frame ? webkit_frame_get_javascript_global_context(frame) : nullptr;
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (!context) continue;
    if (auto collect = reinterpret_cast<CollectNow>(g_object_get_data(G_OBJECT(extension), kCollectNowKey))) {
      collect(context);
    } else {
      JSGarbageCollect(context);
    }
  }
  return TRUE;
}

}  // namespace

void collect_discarded_on_request(WebKitWebExtension* extension) {
  g_object_set_data_full(G_OBJECT(extension), kPagesKey, new std::vector<guint64>(),
                         [](gpointer p) { delete static_cast<std::vector<guint64>*>(p); });
  g_object_set_data(G_OBJECT(extension), kCollectNowKey, reinterpret_cast<gpointer>(look_up_collect_now()));
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(extension, "user-message-received", G_CALLBACK(on_message), nullptr);
}

}  // namespace shell::platform::gtk
