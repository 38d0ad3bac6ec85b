/*
 * Connects, when TAVRO_TEST_CONTROL names a Unix socket, to a test driver that sends JSON lines to
 * evaluate in window "main" and receives one JSON line per reply or event. Lines are read
 * asynchronously on the GLib main loop, one at a time, and each evaluation answers with the
 * request's id and its result or an error. As a runtime observer it also reports page loads and
 * navigations of "main" and every received command. alive_ is a lifetime token: callbacks hold a
 * weak_ptr to it and do nothing once the object is gone.
 */
#include "shell/testing/test_control.h"

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>

#include <cstdlib>

#include "shell/core/json.h"
#include "shell/platform/platform.h"

namespace shell {

namespace {

constexpr std::string_view kWatchedWindow = "main";

class SocketTestControl final : public RuntimeObserver {
 public:
  SocketTestControl(GSocketConnection* connection, WindowLookup windows)
      : connection_(connection), windows_(std::move(windows)) {
    lines_ = g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(connection_)));
    cancellable_ = g_cancellable_new();
    read_next();
  }

  // Cancels the pending read and drops alive_ first, so a read or evaluation callback that still
  // arrives finds the token expired and leaves this object alone.
  ~SocketTestControl() override {
    g_cancellable_cancel(cancellable_);
    alive_.reset();
    g_object_unref(lines_);
    g_io_stream_close(G_IO_STREAM(connection_), nullptr, nullptr);
    g_object_unref(connection_);
    g_object_unref(cancellable_);
  }

  void page_loaded(std::string_view window_label) override {
    if (window_label == kWatchedWindow) send(Json{{"event", "page-ready"}});
  }

  void command_received(const Invoke& call, const std::string& refusal) override {
    // An empty refusal is sent as null.
    send(Json{{"event", "command"},
              {"command", call.command},
              {"args", call.args},
              {"refusal", refusal.empty() ? Json() : Json(refusal)}});
  }

  void navigation_requested(std::string_view window_label, const std::string& url, bool new_window) override {
    if (window_label == kWatchedWindow) send(Json{{"event", "navigation"}, {"url", url}, {"new_window", new_window}});
  }

 private:
  void read_next() {
    // The token lives on the heap because the C callback gets a single pointer; the callback frees
    // it on every path.
    auto* token = new std::weak_ptr<int>(alive_);
    g_data_input_stream_read_line_async(
        lines_, G_PRIORITY_DEFAULT, cancellable_,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::weak_ptr<int>> weak(static_cast<std::weak_ptr<int>*>(data));
          gsize length = 0;
          gchar* line = g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(source), result, &length, nullptr);
          auto alive = weak->lock();
          if (!alive) {
            g_free(line);
            return;
          }
          auto* self = static_cast<SocketTestControl*>(g_object_get_data(source, "tavro-test-control"));
          // A null line means end of stream or a failed read, and no further read is started.
          if (!line || !self) {
            g_free(line);
            return;  // the test went away
          }
          self->handle(std::string(line, length));
          g_free(line);
          // The next read is armed only after this line is handled, so lines are handled strictly
          // in order.
          self->read_next();
        },
        token);
    // The callback finds this object through the stream's data rather than a captured pointer; it
    // runs on a later main-loop pass, after this is set.
    g_object_set_data(G_OBJECT(lines_), "tavro-test-control", this);
  }

  void handle(const std::string& line) {
    // Parsing without exceptions gives a discarded value for bad JSON, which is not an object and
    // gets the error reply with a null id.
    Json request = Json::parse(line, nullptr, false);
    if (!request.is_object() || !request.contains("eval") || !request["eval"].is_string()) {
      send(Json{{"id", request.is_object() && request.contains("id") ? request["id"] : Json()},
                {"error", "expected {\"id\", \"eval\"}"}});
      return;
    }
    Json id = request.contains("id") ? request["id"] : Json();
    platform::NativeWindow* window = windows_(kWatchedWindow);
    if (!window) {
      send(Json{{"id", id}, {"error", "no window \"main\""}});
      return;
    }
    std::weak_ptr<int> weak = alive_;
    window->call_async_function(request["eval"].get<std::string>(), [this, weak, id](Result<std::string> result) {
      // The evaluation may finish after this object is destroyed; the weak token guards every use
      // of this.
      if (!weak.lock()) return;
      if (!result) {
        send(Json{{"id", id}, {"error", result.error().message}});
        return;
      }
      Json value = Json::parse(result.value(), nullptr, false);
      // A result that is not JSON is reported as null.
      send(Json{{"id", id}, {"result", value.is_discarded() ? Json() : value}});
    });
  }

  void send(const Json& message) {
    // The replace handler turns invalid UTF-8 into replacement characters instead of throwing; the
    // write blocks, and its errors are ignored.
    std::string line = message.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection_));
    g_output_stream_write_all(out, line.data(), line.size(), nullptr, nullptr, nullptr);
    g_output_stream_flush(out, nullptr, nullptr);
  }

  GSocketConnection* connection_;
  GDataInputStream* lines_;
  GCancellable* cancellable_;
  WindowLookup windows_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace

std::unique_ptr<RuntimeObserver> connect_test_control(WindowLookup windows) {
  const char* path = std::getenv("TAVRO_TEST_CONTROL");
  // An unset or empty variable means no control.
  if (!path || !*path) return nullptr;
  GSocketClient* client = g_socket_client_new();
  GSocketAddress* address = g_unix_socket_address_new(path);
  // Connects synchronously; any failure yields no control.
  GSocketConnection* connection = g_socket_client_connect(client, G_SOCKET_CONNECTABLE(address), nullptr, nullptr);
  g_object_unref(address);
  g_object_unref(client);
  if (!connection) return nullptr;
  return std::make_unique<SocketTestControl>(connection, std::move(windows));
}

}  // namespace shell
