/*
 * Adapts one WebKit URI scheme request to the shell's SchemeRequest interface. Read accessors for
 * the path, method, body, headers, page address and window label pull their values from the WebKit
 * request on each call. respond() turns a SchemeResponse into a WebKit response and finishes the
 * request. The object holds its own reference to the request from construction to destruction, and
 * the answered_ flag lets the request be finished only once, either by respond() or with an error
 * from the destructor.
 */
#include "shell/platform/gtk/gtk_scheme_request.h"

#include <libsoup/soup.h>

namespace shell::platform::gtk {

GtkSchemeRequest::GtkSchemeRequest(WebKitURISchemeRequest* request)
    : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}

// A request that was never answered is finished with an error here, so WebKit is not left waiting
// on it.
GtkSchemeRequest::~GtkSchemeRequest() {
  if (!answered_) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "request dropped without an answer");
    webkit_uri_scheme_request_finish_error(request_, error);
    g_error_free(error);
  }
  // Drops the reference taken in the constructor.
  g_object_unref(request_);
}

std::string GtkSchemeRequest::path() const {
  // The path as it stands in the address, before any decoding.
  const gchar* uri = webkit_uri_scheme_request_get_uri(request_);
  std::string text = uri ? uri : "";
  std::size_t scheme_end = text.find("://");
  std::size_t start = scheme_end == std::string::npos ? std::string::npos : text.find('/', scheme_end + 3);
  if (start == std::string::npos) return "/";
  std::string path = text.substr(start);
  path = path.substr(0, path.find_first_of("?#"));
  return path;
}

std::string GtkSchemeRequest::method() const {
  const gchar* method = webkit_uri_scheme_request_get_http_method(request_);
  // A request without a method is treated as GET.
  return method ? method : "GET";
}

// Reads the whole body into memory in 16 KiB chunks; an absent body gives an empty result, and a
// read error ends the loop with whatever was read so far.
Bytes GtkSchemeRequest::body() {
  Bytes out;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request_);
  if (!stream) return out;
  guint8 buffer[16384];
  while (true) {
    gssize read = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
    if (read <= 0) break;
    out.insert(out.end(), buffer, buffer + read);
  }
  g_object_unref(stream);
  return out;
}

std::string GtkSchemeRequest::header(const std::string& name) const {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request_);
  // A missing header, or a request with no header set, gives an empty string rather than an error.
  const char* value = headers ? soup_message_headers_get_one(headers, name.c_str()) : nullptr;
  return value ? value : "";
}

std::string GtkSchemeRequest::page_uri() const {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request_);
  const gchar* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  return uri ? uri : "";
}

// Reads the label that GtkWebWindow attaches to its web view, so a handler can tell which window
// the request came from; a view without one gives "".
std::string GtkSchemeRequest::window_label() const {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request_);
  const char* label =
      view ? static_cast<const char*>(g_object_get_data(G_OBJECT(view), "tavro-window-label")) : nullptr;
  return label ? label : "";
}

void GtkSchemeRequest::respond(SchemeResponse response) {
  // Only the first call answers; later calls are ignored.
  if (answered_) return;
  answered_ = true;
  // The bytes go into the stream as they are: a large file answer is not copied again. The
  // stream's last reference may drop on any of WebKit's threads; the buffer's release allows it.
  GBytes* bytes = nullptr;
  if (response.shared_body) {
    // The body is moved into a heap object whose deleter runs when the GBytes is released, so the
    // data outlives this call for as long as WebKit reads the stream.
    auto* owned = new ByteBuffer(std::move(*response.shared_body));
    bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer data) { delete static_cast<ByteBuffer*>(data); }, owned);
  } else {
    auto* owned = new Bytes(std::move(response.body));
    bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer data) { delete static_cast<Bytes*>(data); }, owned);
  }
  gint64 length = static_cast<gint64>(g_bytes_get_size(bytes));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // The stream now holds the bytes, so this reference can go.
  g_bytes_unref(bytes);

  WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
  if (!response.content_type.empty()) {
    webkit_uri_scheme_response_set_content_type(answer, response.content_type.c_str());
  }
  // Content-Type goes in first with replace; the caller's headers are then appended, so a repeated
  // name is added as another value rather than overwriting.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (!response.content_type.empty()) {
    soup_message_headers_replace(headers, "Content-Type", response.content_type.c_str());
  }
  for (const auto& [name, value] : response.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(answer, headers);
  webkit_uri_scheme_request_finish_with_response(request_, answer);
  // WebKit keeps what it needs from the answer and stream; the references taken here are released.
  g_object_unref(answer);
  g_object_unref(stream);
}

}  // namespace shell::platform::gtk
