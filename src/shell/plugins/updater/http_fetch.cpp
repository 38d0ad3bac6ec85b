/*
 * Performs one blocking GET with libsoup on a private main context, built fresh for each call. The
 * address is checked before sending and again after redirects. Size is limited twice: up front
 * from Content-Length, and again while streaming. Progress goes out through the optional hooks:
 * started once with the known length, then chunk once for each piece read.
 */
#include "shell/plugins/updater/http_fetch.h"

#include <libsoup/soup.h>

#include <memory>

#include "shell/plugins/updater/feed.h"

namespace shell::plugins::updater {
namespace {

// Accepts null, so a GPtr holding a failed creation can be destroyed without a check.
template <class T>
struct GObjectDeleter {
  void operator()(T* p) const {
    if (p) g_object_unref(p);
  }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectDeleter<T>>;

// Takes ownership of the GError and frees it; a null error yields "unknown error".
std::string take_message(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

}  // namespace

Result<std::string> http_get(const std::string& url, std::size_t max_bytes, bool allow_loopback_http,
                             const FetchHooks& hooks) {
  if (auto ok = check_update_url(url, allow_loopback_http); !ok) return ok.error();

  GMainContext* context = g_main_context_new();
  // libsoup's synchronous calls run on the thread-default context. pop is declared before the
  // session and message, so it is destroyed after them and the context outlives their unrefs on
  // every return path.
  g_main_context_push_thread_default(context);
  struct PopContext {
    GMainContext* c;
    ~PopContext() {
      g_main_context_pop_thread_default(c);
      g_main_context_unref(c);
    }
  } pop{context};

  GPtr<SoupSession> session(SOUP_SESSION(
      g_object_new(SOUP_TYPE_SESSION, "timeout", 30u, "idle-timeout", 30u, "user-agent", "Tavro-updater/1", nullptr)));
  GPtr<SoupMessage> message(soup_message_new("GET", url.c_str()));
  // soup_message_new returns null for an address it cannot parse.
  if (!message) return make_error(ErrorKind::invalid_argument, "not a valid update address: " + url);

  GError* error = nullptr;
  GPtr<GInputStream> body(soup_session_send(session.get(), message.get(), nullptr, &error));
  if (!body) return make_error(ErrorKind::io, "cannot reach " + url + ": " + take_message(error));

  // The message's URI reflects any redirects followed. If it cannot be turned back into text, the
  // requested address is checked instead.
  char* final_uri = g_uri_to_string(soup_message_get_uri(message.get()));
  std::string final_url = final_uri ? final_uri : url;
  g_free(final_uri);
  if (auto ok = check_update_url(final_url, allow_loopback_http); !ok) return ok.error();

  guint status = soup_message_get_status(message.get());
  if (status != SOUP_STATUS_OK)
    return make_error(
        ErrorKind::io,
        url + " answered " + std::to_string(status) + " " +
            (soup_message_get_reason_phrase(message.get()) ? soup_message_get_reason_phrase(message.get()) : ""));

  SoupMessageHeaders* headers = soup_message_get_response_headers(message.get());
  std::optional<std::uint64_t> length;
  // A length is known only for Content-Length responses; for chunked bodies started receives
  // nullopt.
  if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH)
    length = static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers));
  if (length && *length > max_bytes) return make_error(ErrorKind::io, url + " is larger than allowed");
  if (hooks.started) hooks.started(length);

  std::string data;
  if (length) data.reserve(static_cast<std::size_t>(*length));
  std::string buffer(64 * 1024, '\0');
  for (;;) {
    gssize n = g_input_stream_read(body.get(), buffer.data(), buffer.size(), nullptr, &error);
    if (n < 0) return make_error(ErrorKind::io, "download of " + url + " failed: " + take_message(error));
    if (n == 0) break;
    // This running limit also covers chunked bodies and bodies longer than their header. With a 1
    // MiB cap, 1,000,000 bytes read plus a 65,536-byte chunk gives 1,065,536 and fails.
    if (data.size() + static_cast<std::size_t>(n) > max_bytes)
      return make_error(ErrorKind::io, url + " is larger than allowed");
    data.append(buffer.data(), static_cast<std::size_t>(n));
    // chunk receives each piece's length, not the running total.
    if (hooks.chunk) hooks.chunk(static_cast<std::size_t>(n));
  }
  g_input_stream_close(body.get(), nullptr, nullptr);
  return data;
}

}  // namespace shell::plugins::updater
