#pragma once
// The JSON payloads the presence worker sends to the Discord client.

#include <cstdint>
#include <string>

#include "app/discord/presence.h"
#include "shell/core/json.h"

namespace app::discord {

// Member order as Discord documents it, so frames are stable byte for byte.
using OrderedJson = nlohmann::ordered_json;

inline constexpr const char* kStatusPlaying = "Lejátszás";
inline constexpr const char* kStatusPaused = "Szünet";
inline constexpr const char* kArtistSeparator = " \u2014 ";
inline constexpr const char* kButtonLabel = "Tavro";

std::string handshake_payload(const std::string& app_id);

// `now_seconds`: seconds since 1970 when the update is handled (only read while playing).
OrderedJson build_activity(const PresenceUpdate& update, std::int64_t now_seconds);

std::string set_activity_payload(OrderedJson activity, std::int64_t pid, const std::string& nonce);

// Whole seconds since 1970 by the system clock; 0 when the clock stands before 1970.
std::int64_t unix_seconds_now();

}  // namespace app::discord
