#pragma once
// Names of the messages the UI process sends the web processes' extension.

namespace shell::platform::gtk {

// Collect the page's heap now: WebKit keeps each discarded media element's bus connection and
// media session until then (see discarded_media.h).
inline constexpr const char* kCollectDiscardedMessage = "collect-discarded";

}  // namespace shell::platform::gtk
