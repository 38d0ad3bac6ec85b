#pragma once
// Bounds on what one peer of the web processes' bus may make the UI process hold: a line of the
// authentication exchange and a message are refused past their cap, before GDBus buffers them.

#include <gio/gio.h>

namespace shell::platform::gtk {

struct BusStreamLimits {
  gsize max_line;     // one line of the authentication exchange, with its CR LF
  gsize max_message;  // one whole message: header, fields, padding, body
};

// A pass-through of `connection`'s two streams (owned by the result) that fails the read that
// brings a longer line or a message declared larger than its cap. Pollable, like the socket's,
// so GDBus reads it without a thread per connection.
GIOStream* limited_bus_stream_new(GSocketConnection* connection, BusStreamLimits limits);

}  // namespace shell::platform::gtk
