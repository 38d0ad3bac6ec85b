#include "shell/platform/gtk/web_process/discarded_media.h"

#include <JavaScriptCore/JSBase.h>
#include <dlfcn.h>
#include <malloc.h>

#include <cstdio>

namespace shell::platform::gtk {
namespace {

constexpr const char* kCollectorKey = "tavro-discarded-media";
constexpr const char* kCollectNowSymbol = "JSSynchronousGarbageCollectForDebugging";

// Runs in a script world of the extension's own, which shares the page's document but none of
// its scripts, so the page neither sees nor disturbs it. An element taken out of the document,
// alone or inside what was taken out, and not put back in the same turn, is discarded. Every
// change of the document's tree is reported too, for the collection once it is quiet.
constexpr const char* kWatchScript = R"JS((discarded, changed) => {
  const holdsMedia = (node) =>
    node instanceof HTMLMediaElement || (node instanceof Element && node.querySelector("audio, video") !== null);
  new MutationObserver((records) => {
    changed();
    for (const record of records) {
      for (const node of record.removedNodes) {
        if (!node.isConnected && holdsMedia(node)) return discarded();
      }
    }
  }).observe(document, { childList: true, subtree: true });
})JS";

using CollectNow = void (*)(JSContextRef);

// How long the document's tree stays unchanged before the page's work counts as done.
constexpr gint64 kQuietMicroseconds = 5 * G_USEC_PER_SEC;

struct Collector {
  WebKitWebExtension* extension;
  WebKitScriptWorld* world;
  CollectNow collect_now;
  guint64 page = 0;  // where the latest discard or change was seen
  guint pending = 0;
  bool said_watch_failed = false;
  gint64 changed_at = 0;  // monotonic time of the latest change
  guint quiet = 0;
  bool collected_since_change = true;
};

// A discard the watch of one page reports.
struct Watch {
  Collector* collector;
  guint64 page;
};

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

gboolean collect(gpointer data) {
  auto* collector = static_cast<Collector*>(data);
  collector->pending = 0;
  WebKitWebPage* page = webkit_web_extension_get_page(collector->extension, collector->page);
  if (!page) return G_SOURCE_REMOVE;
  // The only way to the page's heap: a JSCContext offers no collection, and the C API's context
  // of a page is reached only through these two calls, deprecated in WebKitGTK 2.50's headers
  // with no replacement. Every page of the process shares the one heap.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitFrame* frame = webkit_web_page_get_main_frame(page);
  JSGlobalContextRef context = frame ? webkit_frame_get_javascript_global_context(frame) : nullptr;
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (!context) return G_SOURCE_REMOVE;
  if (collector->collect_now) {
    collector->collect_now(context);
  } else {
    JSGarbageCollect(context);
  }
  collector->collected_since_change = true;
  return G_SOURCE_REMOVE;
}

// The page's work done (a sign-in, a library shown, a view opened): what it let go of is
// collected unless a discard has already done so, and the C heap's free pages go back to the
// system, which glibc keeps otherwise (about a tenth of the web process after a sign-in).
gboolean on_quiet(gpointer data) {
  auto* collector = static_cast<Collector*>(data);
  const gint64 left = collector->changed_at + kQuietMicroseconds - g_get_monotonic_time();
  if (left > 0) {
    collector->quiet = g_timeout_add(static_cast<guint>(left / 1000) + 1, on_quiet, collector);
    return G_SOURCE_REMOVE;
  }
  collector->quiet = 0;
  // A discard's collection, already asked, does the same.
  if (!collector->collected_since_change && collector->pending == 0) collect(collector);
  malloc_trim(0);
  return G_SOURCE_REMOVE;
}

// Once the page's turn is over, so its scripts have let go of the element; discards meanwhile
// share the one collection.
void on_discarded(gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  Collector* collector = watch->collector;
  collector->page = watch->page;
  if (collector->pending == 0) collector->pending = g_idle_add(collect, collector);
}

// One timer for a run of changes: it only looks again when it fires.
void on_changed(gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  Collector* collector = watch->collector;
  collector->page = watch->page;
  collector->changed_at = g_get_monotonic_time();
  collector->collected_since_change = false;
  if (collector->quiet == 0) {
    collector->quiet = g_timeout_add(static_cast<guint>(kQuietMicroseconds / 1000), on_quiet, collector);
  }
}

void watch_document(Collector* collector, WebKitWebPage* page, WebKitFrame* frame) {
  if (!webkit_frame_is_main_frame(frame)) return;
  JSCContext* js = webkit_frame_get_js_context_for_script_world(frame, collector->world);
  JSCValue* install = jsc_context_evaluate(js, kWatchScript, -1);
  JSCValue* discarded = jsc_value_new_function(
      js, nullptr, G_CALLBACK(on_discarded), new Watch{collector, webkit_web_page_get_id(page)},
      [](gpointer p) { delete static_cast<Watch*>(p); }, G_TYPE_NONE, 0);
  JSCValue* changed = jsc_value_new_function(
      js, nullptr, G_CALLBACK(on_changed), new Watch{collector, webkit_web_page_get_id(page)},
      [](gpointer p) { delete static_cast<Watch*>(p); }, G_TYPE_NONE, 0);
  JSCValue* done = jsc_value_function_call(install, JSC_TYPE_VALUE, discarded, JSC_TYPE_VALUE, changed, G_TYPE_NONE);
  if (JSCException* exception = jsc_context_get_exception(js)) {
    if (!collector->said_watch_failed) {
      std::fprintf(stderr, "Failed to init the watch for discarded media: %s\n", jsc_exception_get_message(exception));
      collector->said_watch_failed = true;
    }
    jsc_context_clear_exception(js);
  }
  g_object_unref(done);
  g_object_unref(changed);
  g_object_unref(discarded);
  g_object_unref(install);
  g_object_unref(js);
}

}  // namespace

void collect_discarded_media(WebKitWebExtension* extension) {
  auto* collector =
      new Collector{extension, webkit_script_world_new_with_name("tavro-discarded-media"), look_up_collect_now()};
  g_object_set_data_full(G_OBJECT(extension), kCollectorKey, collector, [](gpointer p) {
    auto* collector = static_cast<Collector*>(p);
    if (collector->pending) g_source_remove(collector->pending);
    if (collector->quiet) g_source_remove(collector->quiet);
    g_object_unref(collector->world);
    delete collector;
  });
  // Each new document of a page's main frame gets its watch.
  g_signal_connect(collector->world, "window-object-cleared",
                   G_CALLBACK(+[](WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame, gpointer data) {
                     watch_document(static_cast<Collector*>(data), page, frame);
                   }),
                   collector);
}

}  // namespace shell::platform::gtk
