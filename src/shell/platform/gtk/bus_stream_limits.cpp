/*
 * Wraps a socket connection's streams for GDBus so that every byte read is inspected as it passes.
 * Framing follows the authentication lines until a "BEGIN" line. After that it reads each
 * message's 16-byte fixed header, computes the size the header declares and counts down the rest.
 * Blocking and nonblocking reads both go through read_within_limits, which reads from the base
 * stream and hands the bytes to inspect. A refusal marks the framing broken, so every later read
 * fails as well. The output side only forwards writes, and limited_bus_stream_new joins both sides
 * into one GIOStream that also keeps the connection alive.
 */
#include "shell/platform/gtk/bus_stream_limits.h"

#include <algorithm>
#include <cstring>

namespace shell::platform::gtk {
namespace {

// What the reads so far have brought: authentication lines until the one that reads "BEGIN",
// then messages, each announced by its 16-byte fixed header.
struct Framing {
  // Copied in by limited_bus_stream_new right after the object is made, before any read; every
  // other field starts at zero with the GObject instance.
  BusStreamLimits limits;
  // Set by refuse and never cleared, so one refusal fails the stream for good.
  gboolean broken;
  // False while authenticating; set only by a line that reads exactly "BEGIN" with CR LF, and
  // never cleared after that.
  gboolean messages;
  // Bytes of the current line so far, counting its CR but not its LF.
  gsize line_length;
  // Only the first six bytes of a line are kept, just enough to compare against "BEGIN\r".
  char line_start[6];
  // The fixed header, gathered across reads when it arrives in pieces.
  guint8 header[16];
  // Bytes gathered so far; 16 means the header is complete and the rest of the message is being
  // counted. It returns to 0 after each message.
  gsize header_length;
  // Bytes of the current message after its fixed header (fields, padding and body) that have not
  // yet passed.
  guint64 remaining;
};

// Byte 0 of a D-Bus header marks the byte order, 'l' for little endian and 'B' for big. memcpy
// reads the four bytes without needing alignment.
guint32 header_u32(const guint8* header, gsize at) {
  guint32 value;
  std::memcpy(&value, header + at, 4);
  return header[0] == 'B' ? GUINT32_FROM_BE(value) : GUINT32_FROM_LE(value);
}

// Every refusal, "not a message" included, reports G_IO_ERROR_MESSAGE_TOO_LARGE. It returns FALSE
// so that callers can return its result directly.
gboolean refuse(Framing& framing, GError** error, const char* what) {
  framing.broken = TRUE;
  g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_MESSAGE_TOO_LARGE, what);
  return FALSE;
}

// Each branch advances i, so the loop moves through auth bytes, header bytes and skipped message
// bytes in any mix within one read.
gboolean inspect(Framing& framing, const guint8* bytes, gsize count, GError** error) {
  for (gsize i = 0; i < count;) {
    if (!framing.messages) {
      const char c = static_cast<char>(bytes[i++]);
      if (c == '\n') {
        // "BEGIN\r\n" has a line_length of 6 at its LF and matches. "BEGIN\n" has a length of 5
        // and leaves the stream in authentication.
        framing.messages = framing.line_length == 6 && std::memcmp(framing.line_start, "BEGIN\r", 6) == 0;
        framing.line_length = 0;
        continue;
      }
      // Longer lines keep counting but store nothing past the sixth byte.
      if (framing.line_length < sizeof framing.line_start) framing.line_start[framing.line_length] = c;
      // A line of max_line bytes, LF included, passes. With max_line 8, "ABCDEF\r" reaches 7 and
      // the LF ends the line, but an eighth byte before the LF is refused.
      if (++framing.line_length >= framing.limits.max_line)
        return refuse(framing, error, "an authentication line past its limit");
      continue;
    }
    if (framing.header_length < sizeof framing.header) {
      // Takes only what completes the header, so the bytes after it in the same read go to the
      // body count.
      const gsize take = std::min(sizeof framing.header - framing.header_length, count - i);
      std::memcpy(framing.header + framing.header_length, bytes + i, take);
      framing.header_length += take;
      i += take;
      // The header is still incomplete; the next read brings the rest.
      if (framing.header_length < sizeof framing.header) continue;
      if (framing.header[0] != 'l' && framing.header[0] != 'B') return refuse(framing, error, "not a message");
      const guint64 fields = header_u32(framing.header, 12);
      const guint64 body = header_u32(framing.header, 4);
      // The field array is padded to a multiple of 8. For example, fields 13 and body 100 give 16
      // + 16 + 100 = 132. 64-bit arithmetic keeps two 32-bit lengths from wrapping.
      const guint64 total = 16 + ((fields + 7) & ~guint64{7}) + body;
      // Refused on the declared size alone, before any byte of the body arrives.
      if (total > framing.limits.max_message) return refuse(framing, error, "a message past its limit");
      framing.remaining = total - 16;
      // A message with no fields and no body ends with its header, so the next byte starts a new
      // header.
      if (framing.remaining == 0) framing.header_length = 0;
      continue;
    }
    // Message bytes are only counted off, never copied, and a read may end in the middle of a
    // message.
    const gsize take = static_cast<gsize>(std::min<guint64>(framing.remaining, count - i));
    i += take;
    framing.remaining -= take;
    // The message is complete, so the next byte starts another fixed header.
    if (framing.remaining == 0) framing.header_length = 0;
  }
  return TRUE;
}

// --- the input side: inspects every byte it passes on -------------------------------------

struct LimitedInput {
  // Must come first so that GObject can treat the instance as a filter input stream.
  GFilterInputStream parent;
  Framing framing;
};
struct LimitedInputClass {
  GFilterInputStreamClass parent_class;
};

void limited_input_pollable_init(GPollableInputStreamInterface* iface);
// Defines limited_input_get_type over the filter input stream and adds the pollable interface that
// GDBus needs for its nonblocking reads.
G_DEFINE_TYPE_WITH_CODE(LimitedInput, limited_input, G_TYPE_FILTER_INPUT_STREAM,
                        G_IMPLEMENT_INTERFACE(G_TYPE_POLLABLE_INPUT_STREAM, limited_input_pollable_init))

GInputStream* base_of(gpointer stream) { return g_filter_input_stream_get_base_stream(G_FILTER_INPUT_STREAM(stream)); }

// The one check of both reads: GDBus authenticates with blocking reads and reads messages
// without blocking, and either may bring what goes past a limit.
template <typename Read>
gssize read_within_limits(gpointer stream, void* buffer, GError** error, Read read) {
  // The read callback fills `buffer`, and inspect then examines that same buffer, so only bytes
  // already checked are returned.
  auto* self = static_cast<LimitedInput*>(stream);
  // A broken stream fails without touching the base, so nothing past the refused point ever
  // reaches GDBus.
  if (self->framing.broken) {
    refuse(self->framing, error, "the peer went past a limit");
    return -1;
  }
  const gssize got = read(base_of(stream));
  // End of stream (0) and errors (-1, including would-block) pass through unchanged, with nothing
  // to inspect.
  if (got <= 0) return got;
  // On a refusal the bytes already in the buffer are not reported; the caller gets -1 with the
  // error.
  if (!inspect(self->framing, static_cast<const guint8*>(buffer), static_cast<gsize>(got), error)) return -1;
  return got;
}

gssize limited_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
  return read_within_limits(stream, buffer, error, [&](GInputStream* base) {
    return g_input_stream_read(base, buffer, count, cancellable, error);
  });
}

// The pollable interface's read gives no cancellable, so none is passed on to the base.
gssize limited_read_nonblocking(GPollableInputStream* stream, void* buffer, gsize count, GError** error) {
  return read_within_limits(stream, buffer, error, [&](GInputStream* base) {
    return g_pollable_input_stream_read_nonblocking(G_POLLABLE_INPUT_STREAM(base), buffer, count, nullptr, error);
  });
}

// Pollable only when the base implements the interface and can actually poll.
gboolean limited_input_can_poll(GPollableInputStream* stream) {
  GInputStream* base = base_of(stream);
  return G_IS_POLLABLE_INPUT_STREAM(base) && g_pollable_input_stream_can_poll(G_POLLABLE_INPUT_STREAM(base));
}

gboolean limited_input_is_readable(GPollableInputStream* stream) {
  return g_pollable_input_stream_is_readable(G_POLLABLE_INPUT_STREAM(base_of(stream)));
}

// The cancellable goes on the outer source only, as GIO's own filter streams do.
GSource* limited_input_source(GPollableInputStream* stream, GCancellable* cancellable) {
  // The outer source is built on this stream, so its callback sees the filter and not the socket.
  // It holds its own reference to the base source, so ours is dropped.
  GSource* base = g_pollable_input_stream_create_source(G_POLLABLE_INPUT_STREAM(base_of(stream)), nullptr);
  GSource* source = g_pollable_source_new_full(stream, base, cancellable);
  g_source_unref(base);
  return source;
}

void limited_input_pollable_init(GPollableInputStreamInterface* iface) {
  iface->can_poll = limited_input_can_poll;
  iface->is_readable = limited_input_is_readable;
  iface->create_source = limited_input_source;
  iface->read_nonblocking = limited_read_nonblocking;
}

void limited_input_class_init(LimitedInputClass* klass) {
  GInputStreamClass* input = G_INPUT_STREAM_CLASS(klass);
  // Blocking reads go through the same inspection as nonblocking ones.
  input->read_fn = limited_read;
  // The filter's own skip would pass bytes by unseen; the plain stream's skips by reading.
  input->skip = G_INPUT_STREAM_CLASS(g_type_class_peek(G_TYPE_INPUT_STREAM))->skip;
}

// Nothing to set: the instance is zero-filled and the limits are written by
// limited_bus_stream_new.
void limited_input_init(LimitedInput*) {}

// --- the output side: passes through, so GDBus writes through the stream, not the socket ----

struct PlainOutput {
  GFilterOutputStream parent;
};
struct PlainOutputClass {
  GFilterOutputStreamClass parent_class;
};

void plain_output_pollable_init(GPollableOutputStreamInterface* iface);
// Defines plain_output_get_type. Blocking writes use the inherited filter write, and the pollable
// interface forwards nonblocking ones.
G_DEFINE_TYPE_WITH_CODE(PlainOutput, plain_output, G_TYPE_FILTER_OUTPUT_STREAM,
                        G_IMPLEMENT_INTERFACE(G_TYPE_POLLABLE_OUTPUT_STREAM, plain_output_pollable_init))

GPollableOutputStream* out_base_of(gpointer stream) {
  // Casts the base to pollable: the interface functions below assume the socket's output stream is
  // pollable.
  return G_POLLABLE_OUTPUT_STREAM(g_filter_output_stream_get_base_stream(G_FILTER_OUTPUT_STREAM(stream)));
}

gboolean plain_output_can_poll(GPollableOutputStream* stream) {
  return g_pollable_output_stream_can_poll(out_base_of(stream));
}

gboolean plain_output_is_writable(GPollableOutputStream* stream) {
  return g_pollable_output_stream_is_writable(out_base_of(stream));
}

GSource* plain_output_source(GPollableOutputStream* stream, GCancellable* cancellable) {
  GSource* base = g_pollable_output_stream_create_source(out_base_of(stream), nullptr);
  GSource* source = g_pollable_source_new_full(stream, base, cancellable);
  g_source_unref(base);
  return source;
}

// Forwarded unchanged: only the input side is limited.
gssize plain_write_nonblocking(GPollableOutputStream* stream, const void* buffer, gsize count, GError** error) {
  return g_pollable_output_stream_write_nonblocking(out_base_of(stream), buffer, count, nullptr, error);
}

void plain_output_pollable_init(GPollableOutputStreamInterface* iface) {
  iface->can_poll = plain_output_can_poll;
  iface->is_writable = plain_output_is_writable;
  iface->create_source = plain_output_source;
  iface->write_nonblocking = plain_write_nonblocking;
}

void plain_output_class_init(PlainOutputClass*) {}
void plain_output_init(PlainOutput*) {}

}  // namespace

// The input filter wraps the connection's input stream, and the output filter wraps its output
// stream.
GIOStream* limited_bus_stream_new(GSocketConnection* connection, BusStreamLimits limits) {
  GIOStream* socket_stream = G_IO_STREAM(connection);
  auto* input = static_cast<LimitedInput*>(
      g_object_new(limited_input_get_type(), "base-stream", g_io_stream_get_input_stream(socket_stream), nullptr));
  // Set before the stream is returned, hence before any read can reach inspect.
  input->framing.limits = limits;
  GObject* output = static_cast<GObject*>(
      g_object_new(plain_output_get_type(), "base-stream", g_io_stream_get_output_stream(socket_stream), nullptr));
  GIOStream* stream = g_simple_io_stream_new(G_INPUT_STREAM(input), G_OUTPUT_STREAM(output));
  // The simple I/O stream holds its own references to both sides, so ours are released here.
  g_object_unref(input);
  g_object_unref(output);
  // The socket closes when the connection goes: with the stream that reads it.
  g_object_set_data_full(G_OBJECT(stream), "tavro-socket-connection", g_object_ref(connection), g_object_unref);
  // The caller owns the returned stream, and the connection lives as long as that stream.
  return stream;
}

}  // namespace shell::platform::gtk
