// Media controls as an MPRIS 2 player on the D-Bus session bus.
//
// The controls run their own GLib main context on a thread of their own, so the OS
// requests are served whether or not anybody iterates the default context, and the
// handler is only ever called from that one thread (calls never overlap).

#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "app/media_controls/media_controls.h"
#include "app/media_controls/mpris_interfaces.h"

namespace app {
namespace {

// DBus RequestName flag and replies.
constexpr guint32 kNameFlagDoNotQueue = 4;
// RequestName replies that own_name accepts: 1 when the call made this connection the primary
// owner, 4 when it already held the name. Any other reply counts as the name being taken, and the
// next form is tried.
constexpr guint32 kNamePrimaryOwner = 1;
constexpr guint32 kNameAlreadyOwner = 4;

// Builds an io error from a label and an optional GError, taking ownership of the GError and
// freeing it. With a null error the message is the label alone, e.g. "no session bus".
shell::Error take_gerror(const std::string& what, GError* error) {
  std::string message = what;
  if (error) {
    message += ": ";
    message += error->message;
    g_error_free(error);
  }
  return shell::make_error(shell::ErrorKind::io, std::move(message));
}

// D-Bus strings must be UTF-8; GVariant refuses anything else (and the builder would crash).
GVariant* utf8_string(const std::string& text) {
  // g_utf8_make_valid returns a newly allocated copy with invalid sequences replaced, and
  // g_variant_new_take_string takes over that buffer, so nothing is freed here.
  gchar* valid = g_utf8_make_valid(text.c_str(), static_cast<gssize>(std::strlen(text.c_str())));
  return g_variant_new_take_string(valid);
}

// The only MediaControls implementation here, reached through create_media_controls. Setters run
// on the caller's thread and bus callbacks run on thread_; both read the same player state, so
// every property read happens under mutex_.
class MprisMediaControls final : public MediaControls {
 public:
  static shell::Result<std::unique_ptr<MediaControls>> create(const MediaControlsConfig& config);
  ~MprisMediaControls() override;

  shell::Result<void> attach(Handler handler) override;
  shell::Result<void> set_metadata(const MediaMetadata& metadata) override;
  shell::Result<void> set_playback(const MediaPlayback& playback) override;
  shell::Result<void> set_position(std::chrono::microseconds position) override;
  shell::Result<void> set_volume(double volume) override;
  shell::Result<void> clear_track() override;

 private:
  using Clock = std::chrono::steady_clock;

  // Private, so instances come only from create, which also starts the thread and takes the bus
  // name.
  MprisMediaControls(std::string identity, std::string identifier)
      : identity_(std::move(identity)), identifier_(std::move(identifier)) {}

  shell::Result<void> start(GDBusConnection* connection);
  shell::Result<void> own_name();
  void stop();

  static void on_method_call(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface,
                             const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                             gpointer self);
  static GVariant* on_get_property(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface,
                                   const gchar* property, GError** error, gpointer self);
  static gboolean on_set_property(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface,
                                  const gchar* property, GVariant* value, GError** error, gpointer self);

  void handle_method(const std::string& method, GVariant* parameters);
  void deliver(const MediaControlEvent& event);
  // Callers hold mutex_.
  GVariant* property_value(const std::string& interface, const std::string& property) const;
  GVariant* metadata_value() const;
  std::chrono::microseconds position_now() const;
  void anchor_position(std::chrono::microseconds position);
  void emit_properties_changed(const char* interface, std::initializer_list<const char*> properties);

  const std::string identity_;
  const std::string identifier_;

  // Owned by this object and iterated only by thread_; every bus callback is dispatched through
  // it.
  GMainContext* context_ = nullptr;
  std::thread thread_;
  // Checked by thread_ between iterations. stop sets it, then wakes the context so that a blocked
  // iteration returns and sees it.
  std::atomic<bool> stopping_{false};
  GDBusConnection* connection_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  // Zero means not registered; stop unregisters only nonzero ids.
  guint root_registration_ = 0;
  guint player_registration_ = 0;
  std::string bus_name_;  // the name we own, once owned

  // Kept apart from mutex_ so that delivering an event never holds the state lock, and attach can
  // swap the handler while requests read state.
  std::mutex handler_mutex_;
  Handler handler_;

  mutable std::mutex mutex_;  // guards the player's state below
  bool controllable_ = false;
  MediaMetadata metadata_;
  // Object path sent as mpris:trackid. SetPosition requests that name any other path are dropped.
  std::string track_id_ = mpris::kNoTrack;
  // Bumped on each track change, so each track gets a path of its own.
  std::uint64_t track_serial_ = 0;
  MediaPlayback playback_;
  // False until set_metadata and again after clear_track; while false, Metadata is an empty
  // dictionary.
  bool has_track_ = false;
  double volume_ = 1.0;
  // The position at a moment; while playing, it runs on from there at the normal rate.
  std::chrono::microseconds anchor_{0};
  // Steady clock, so changing the wall clock does not move the computed position.
  Clock::time_point anchored_at_ = Clock::now();
};

// Steps run in order: validate the config, connect, export the object and start the thread, then
// take the bus name. Clients can therefore find the player only once it can answer.
shell::Result<std::unique_ptr<MediaControls>> MprisMediaControls::create(const MediaControlsConfig& config) {
  if (!config.window) return shell::make_error(shell::ErrorKind::invalid_argument, "no native window handle");
  // The prefix plus identifier must form a valid well-known name. The same identifier also goes
  // into the track paths built in set_metadata.
  if (!g_dbus_is_name((std::string(mpris::kBusNamePrefix) + config.identifier).c_str()))
    return shell::make_error(shell::ErrorKind::invalid_argument, "invalid identifier `" + config.identifier + "`");

  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!address) return take_gerror("no session bus", error);
  // A private connection: the shared one would end the whole process when the bus goes away.
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  if (!connection) return take_gerror("could not connect to the session bus", error);

  // Uses new rather than make_unique because the constructor is private. From here the object owns
  // the connection, so an early return below runs the destructor's stop, which unregisters and
  // closes it.
  std::unique_ptr<MprisMediaControls> controls(new MprisMediaControls(config.display_name, config.identifier));
  if (auto started = controls->start(connection); !started) return started.error();
  if (auto owned = controls->own_name(); !owned) return owned.error();
  return std::unique_ptr<MediaControls>(std::move(controls));
}

// connection_ is set before anything else, so stop can clean up after whichever step fails.
shell::Result<void> MprisMediaControls::start(GDBusConnection* connection) {
  connection_ = connection;
  context_ = g_main_context_new();

  GError* error = nullptr;
  node_ = g_dbus_node_info_new_for_xml(mpris::kIntrospectionXml, &error);
  if (!node_) return take_gerror("bad MPRIS interface description", error);

  // Static, so it outlives the registrations. One vtable serves both interfaces, and property
  // lookups tell them apart by the interface argument.
  static const GDBusInterfaceVTable vtable = {on_method_call, on_get_property, on_set_property, {}};
  // Registration binds the callbacks to the thread-default context: ours.
  g_main_context_push_thread_default(context_);
  root_registration_ = g_dbus_connection_register_object(
      connection_, mpris::kObjectPath, g_dbus_node_info_lookup_interface(node_, mpris::kRootInterface), &vtable, this,
      nullptr, &error);
  // The player interface is tried only after the root succeeds, so error holds the first failure.
  if (root_registration_ != 0) {
    player_registration_ = g_dbus_connection_register_object(
        connection_, mpris::kObjectPath, g_dbus_node_info_lookup_interface(node_, mpris::kPlayerInterface), &vtable,
        this, nullptr, &error);
  }
  g_main_context_pop_thread_default(context_);
  if (root_registration_ == 0 || player_registration_ == 0)
    return take_gerror("could not export the MPRIS object", error);

  // The thread starts only after registration, and no callback can be dispatched until it runs,
  // because nothing else iterates context_.
  try {
    thread_ = std::thread([this] {
      g_main_context_push_thread_default(context_);
      while (!stopping_.load()) g_main_context_iteration(context_, TRUE);
      g_main_context_pop_thread_default(context_);
    });
  } catch (const std::system_error& e) {
    return shell::make_error(shell::ErrorKind::internal,
                             std::string("could not start the media controls thread: ") + e.what());
  }
  return {};
}

// Tries the plain name first, then the per-process instance name; with pid 4242 the second is the
// plain name plus ".instance4242". A call error returns at once, and only a refused name moves on
// to the next form.
shell::Result<void> MprisMediaControls::own_name() {
  const std::string wanted = std::string(mpris::kBusNamePrefix) + identifier_;
  // A second running copy takes the instance form of the name that MPRIS clients expect.
  for (const std::string& name : {wanted, wanted + ".instance" + std::to_string(getpid())}) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", name.c_str(), kNameFlagDoNotQueue),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (!reply) return take_gerror("could not own the bus name " + name, error);
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    if (result == kNamePrimaryOwner || result == kNameAlreadyOwner) {
      bus_name_ = name;
      return {};
    }
  }
  // Reached when both forms were refused; the message names only the plain form.
  return shell::make_error(shell::ErrorKind::invalid_state, "the bus name " + wanted + " is taken");
}

MprisMediaControls::~MprisMediaControls() { stop(); }

// The thread is joined first, so no callback runs on this object while the name, registrations,
// node info and context are torn down. Each step checks its handle, so a partly started object
// from a failed create is cleaned up the same way.
void MprisMediaControls::stop() {
  if (thread_.joinable()) {
    stopping_.store(true);
    g_main_context_wakeup(context_);
    thread_.join();
  }
  if (connection_) {
    // Released by a call, not only by closing: once it returns, no client sees the player any more.
    if (!bus_name_.empty()) {
      GVariant* reply =
          g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                      "org.freedesktop.DBus", "ReleaseName", g_variant_new("(s)", bus_name_.c_str()),
                                      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
      if (reply) g_variant_unref(reply);
    }
    if (player_registration_) g_dbus_connection_unregister_object(connection_, player_registration_);
    if (root_registration_) g_dbus_connection_unregister_object(connection_, root_registration_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    connection_ = nullptr;
  }
  if (node_) g_dbus_node_info_unref(node_);
  node_ = nullptr;
  if (context_) g_main_context_unref(context_);
  context_ = nullptr;
}

// The handler is stored before the Can* flags turn true and are announced, so a client that reacts
// to the change finds a handler in place.
shell::Result<void> MprisMediaControls::attach(Handler handler) {
  {
    std::lock_guard lock(handler_mutex_);
    handler_ = std::move(handler);
  }
  std::lock_guard lock(mutex_);
  controllable_ = true;
  emit_properties_changed(mpris::kPlayerInterface,
                          {"CanGoNext", "CanGoPrevious", "CanPlay", "CanPause", "CanSeek", "CanControl"});
  return {};
}

// Merges the update: only the fields present in metadata overwrite the stored ones. With title A
// stored, a call carrying only a duration keeps title A and the track id. A call with title B
// bumps track_serial_ from 3 to 4, sets the id to /<identifier>/track/4 and restarts the position
// at zero.
shell::Result<void> MprisMediaControls::set_metadata(const MediaMetadata& metadata) {
  std::lock_guard lock(mutex_);
  MediaMetadata next = metadata_;
  if (metadata.title) next.title = metadata.title;
  if (metadata.album) next.album = metadata.album;
  if (metadata.artist) next.artist = metadata.artist;
  if (metadata.cover_url) next.cover_url = metadata.cover_url;
  if (metadata.duration) next.duration = metadata.duration;
  // A new track id only for another track, so a client's position requests stay valid across pauses.
  if (!has_track_ || next.title != metadata_.title || next.artist != metadata_.artist ||
      next.album != metadata_.album) {
    ++track_serial_;
    track_id_ = "/" + identifier_ + "/track/" + std::to_string(track_serial_);
    anchor_position(std::chrono::microseconds(0));  // another track starts from its beginning
  }
  metadata_ = std::move(next);
  has_track_ = true;
  emit_properties_changed(mpris::kPlayerInterface, {"Metadata"});
  return {};
}

// The anchor is computed before playback_ is replaced, because position_now reads the old status.
// Anchored at 10 s and playing for 3 s, a pause without a position anchors at 13 s; with the order
// swapped, the paused status would give 10 s.
shell::Result<void> MprisMediaControls::set_playback(const MediaPlayback& playback) {
  std::lock_guard lock(mutex_);
  // Held where it is now, so the new state runs on (or stands) from the right place.
  anchor_position(playback.status == PlaybackStatus::Stopped ? std::chrono::microseconds(0)
                                                             : playback.position.value_or(position_now()));
  playback_ = playback;
  // The anchor now carries the position, so playback_ does not keep a copy of it.
  playback_.position.reset();
  emit_properties_changed(mpris::kPlayerInterface, {"PlaybackStatus"});
  return {};
}

shell::Result<void> MprisMediaControls::set_position(std::chrono::microseconds position) {
  std::lock_guard lock(mutex_);
  // Negative positions become 0.
  position = std::max(position, std::chrono::microseconds(0));
  const auto expected = position_now();
  anchor_position(position);
  // Clients extrapolate from the position they last read; a jump (a seek, a restart) is told.
  if (has_track_ && std::chrono::abs(position - expected) > std::chrono::seconds(1)) {
    g_dbus_connection_emit_signal(connection_, nullptr, mpris::kObjectPath, mpris::kPlayerInterface, "Seeked",
                                  g_variant_new("(x)", static_cast<gint64>(position.count())), nullptr);
  }
  return {};
}

shell::Result<void> MprisMediaControls::set_volume(double volume) {
  // Checked before clamping, since clamping a NaN gives no usable value.
  if (!std::isfinite(volume)) return shell::make_error(shell::ErrorKind::invalid_argument, "volume is not a number");
  std::lock_guard lock(mutex_);
  volume = std::clamp(volume, 0.0, 1.0);
  // An unchanged result sends no signal, including one clamped to the current end; e.g. 1.7 when
  // volume_ is already 1.0.
  if (volume == volume_) return {};
  volume_ = volume;
  emit_properties_changed(mpris::kPlayerInterface, {"Volume"});
  return {};
}

shell::Result<void> MprisMediaControls::clear_track() {
  std::lock_guard lock(mutex_);
  // Already empty and stopped: returning here avoids a redundant PropertiesChanged.
  if (!has_track_ && playback_.status == PlaybackStatus::Stopped) return {};
  has_track_ = false;
  metadata_ = {};
  track_id_ = mpris::kNoTrack;
  playback_ = {};
  anchor_position(std::chrono::microseconds(0));
  emit_properties_changed(mpris::kPlayerInterface, {"PlaybackStatus", "Metadata"});
  return {};
}

// While playing, returns the anchor plus the time since anchoring, so an anchor of 10 s set 2.5 s
// ago gives 12.5 s. When paused or stopped, the anchor stands. Callers hold mutex_.
std::chrono::microseconds MprisMediaControls::position_now() const {
  if (playback_.status != PlaybackStatus::Playing) return anchor_;
  return anchor_ + std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - anchored_at_);
}

void MprisMediaControls::anchor_position(std::chrono::microseconds position) {
  anchor_ = position;
  anchored_at_ = Clock::now();
}

// Each key is added only when its field is set. The track id goes in as an object path, and the
// artist is wrapped as a one-element string array.
GVariant* MprisMediaControls::metadata_value() const {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  if (!has_track_) return g_variant_builder_end(&builder);  // no track: empty, as MPRIS asks
  g_variant_builder_add(&builder, "{sv}", "mpris:trackid", g_variant_new_object_path(track_id_.c_str()));
  if (metadata_.title) g_variant_builder_add(&builder, "{sv}", "xesam:title", utf8_string(*metadata_.title));
  if (metadata_.artist) {
    GVariant* artist = utf8_string(*metadata_.artist);
    g_variant_builder_add(&builder, "{sv}", "xesam:artist", g_variant_new_array(G_VARIANT_TYPE_STRING, &artist, 1));
  }
  if (metadata_.album) g_variant_builder_add(&builder, "{sv}", "xesam:album", utf8_string(*metadata_.album));
  if (metadata_.cover_url) g_variant_builder_add(&builder, "{sv}", "mpris:artUrl", utf8_string(*metadata_.cover_url));
  if (metadata_.duration)
    g_variant_builder_add(&builder, "{sv}", "mpris:length", g_variant_new_int64(metadata_.duration->count()));
  return g_variant_builder_end(&builder);
}

// Returns a new value, or nullptr for a name this code does not serve. on_get_property turns
// nullptr into an UnknownProperty error, and emit_properties_changed leaves that name out.
GVariant* MprisMediaControls::property_value(const std::string& interface, const std::string& property) const {
  if (interface == mpris::kRootInterface) {
    if (property == "CanQuit" || property == "CanRaise" || property == "HasTrackList")
      return g_variant_new_boolean(FALSE);
    if (property == "Identity") return utf8_string(identity_);
    if (property == "SupportedUriSchemes" || property == "SupportedMimeTypes") return g_variant_new_strv(nullptr, 0);
    return nullptr;
  }
  // Any interface other than the root is answered as the player interface.
  if (property == "PlaybackStatus") {
    switch (playback_.status) {
      case PlaybackStatus::Playing:
        return g_variant_new_string("Playing");
      case PlaybackStatus::Paused:
        return g_variant_new_string("Paused");
      case PlaybackStatus::Stopped:
        return g_variant_new_string("Stopped");
    }
  }
  // Fixed at 1.0, matching position_now, which runs the position at the normal rate.
  if (property == "Rate" || property == "MinimumRate" || property == "MaximumRate") return g_variant_new_double(1.0);
  if (property == "Volume") return g_variant_new_double(volume_);
  if (property == "Metadata") return metadata_value();
  if (property == "Position") return g_variant_new_int64(position_now().count());
  // All five report controllable_, which stays false until attach.
  if (property == "CanGoNext" || property == "CanGoPrevious" || property == "CanPlay" || property == "CanPause" ||
      property == "CanControl")
    return g_variant_new_boolean(controllable_);
  // Seek and SetPosition are answered but the program does not move the playback position.
  if (property == "CanSeek") return g_variant_new_boolean(FALSE);
  return nullptr;
}

// Names for which property_value returns nullptr are skipped. The invalidated list is empty,
// because each changed value is sent in full.
void MprisMediaControls::emit_properties_changed(const char* interface, std::initializer_list<const char*> properties) {
  GVariantBuilder changed;
  g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
  for (const char* property : properties) {
    if (GVariant* value = property_value(interface, property)) g_variant_builder_add(&changed, "{sv}", property, value);
  }
  // Thread-safe; a closed or broken connection only loses the signal.
  g_dbus_connection_emit_signal(connection_, nullptr, mpris::kObjectPath, "org.freedesktop.DBus.Properties",
                                "PropertiesChanged", g_variant_new("(sa{sv}as)", interface, &changed, nullptr),
                                nullptr);
}

// Holds handler_mutex_ for the whole call, so attach waits until a running handler returns.
void MprisMediaControls::deliver(const MediaControlEvent& event) {
  std::lock_guard lock(handler_mutex_);
  if (handler_) handler_(event);
}

// Runs on thread_. Each lock of mutex_ is dropped before deliver, so a handler that calls the
// setters does not block on it. Unknown method names deliver nothing.
void MprisMediaControls::handle_method(const std::string& method, GVariant* parameters) {
  MediaControlEvent event{};
  if (method == "Play" || method == "Pause") {
    // Clients expect these two to set a state, not to toggle it: a desktop's "pause all" must
    // not start a paused player. The page only has a toggle, so a request for the state the
    // page last reported is dropped here.
    const bool play = method == "Play";
    {
      std::lock_guard lock(mutex_);
      // Play while Playing is dropped, as is Pause while Paused or Stopped; Play while Paused goes
      // on as a Play event.
      if ((playback_.status == PlaybackStatus::Playing) == play) return;
    }
    event.kind = play ? MediaControlEventKind::Play : MediaControlEventKind::Pause;
  } else if (method == "PlayPause") {
    event.kind = MediaControlEventKind::Toggle;
  } else if (method == "Next") {
    event.kind = MediaControlEventKind::Next;
  } else if (method == "Previous") {
    event.kind = MediaControlEventKind::Previous;
  } else if (method == "Stop") {
    // The page cannot stop, only pause: a playing player pauses, any other stays as it is.
    {
      std::lock_guard lock(mutex_);
      if (playback_.status != PlaybackStatus::Playing) return;
    }
    event.kind = MediaControlEventKind::Stop;
  } else if (method == "Seek") {
    gint64 offset = 0;
    g_variant_get(parameters, "(x)", &offset);
    event.kind = MediaControlEventKind::SeekBy;
    // The offset is relative and becomes the amount of a SeekBy event.
    event.amount = std::chrono::microseconds(offset);
  } else if (method == "SetPosition") {
    const gchar* track = nullptr;
    gint64 position = 0;
    // &o and &s borrow strings that point into parameters, which stays alive for this call.
    g_variant_get(parameters, "(&ox)", &track, &position);
    {
      // Requests for a track that is no longer current are stale.
      std::lock_guard lock(mutex_);
      // A request naming an older track, e.g. track 3 after the id has moved to track 4, returns
      // before any event is built.
      if (track_id_ != track) return;
    }
    event.kind = MediaControlEventKind::SetPosition;
    event.amount = std::chrono::microseconds(position);
  } else if (method == "OpenUri") {
    const gchar* uri = nullptr;
    g_variant_get(parameters, "(&s)", &uri);
    event.kind = MediaControlEventKind::OpenUri;
    // uri points into parameters, and the event is delivered before this call returns.
    event.uri = uri;
  } else if (method == "Raise") {
    event.kind = MediaControlEventKind::Raise;
  } else if (method == "Quit") {
    event.kind = MediaControlEventKind::Quit;
  } else {
    return;
  }
  deliver(event);
}

// Every call gets an empty success reply, even one that handle_method ignores.
void MprisMediaControls::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
  // Answer first: a handler that takes its time must not hold up the client.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  static_cast<MprisMediaControls*>(self)->handle_method(method, parameters);
}

GVariant* MprisMediaControls::on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                                              const gchar* property, GError** error, gpointer self) {
  // Holds mutex_ while reading, as property_value requires.
  auto* controls = static_cast<MprisMediaControls*>(self);
  std::lock_guard lock(controls->mutex_);
  GVariant* value = controls->property_value(interface, property);
  if (!value) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return value;
}

gboolean MprisMediaControls::on_set_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                             const gchar* property, GVariant* value, GError** error, gpointer self) {
  // A client's volume goes to the handler as a SetVolume event; volume_ itself changes only
  // through set_volume.
  auto* controls = static_cast<MprisMediaControls*>(self);
  if (std::string(property) == "Volume") {
    MediaControlEvent event{};
    event.kind = MediaControlEventKind::SetVolume;
    event.volume = g_variant_get_double(value);
    controls->deliver(event);
    return TRUE;
  }
  if (std::string(property) == "Rate") return TRUE;  // only the normal rate exists
  // Any other name is refused.
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_PROPERTY_READ_ONLY, "%s is read-only", property);
  return FALSE;
}

}  // namespace

// The factory the rest of the program calls; the concrete type stays inside this file.
shell::Result<std::unique_ptr<MediaControls>> create_media_controls(const MediaControlsConfig& config) {
  return MprisMediaControls::create(config);
}

}  // namespace app
