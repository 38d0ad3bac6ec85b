#pragma once
// Entry 5 of webkit_compat.h: a media pipeline that the engine's automatic audio sink gives a
// lesser sink than this web process has played through (the sound server was away as it was
// built) is refused with an error instead of playing on silently.

namespace shell::platform::gtk {

// Once per web process, before its first page.
void refuse_fallback_audio_sinks();

}  // namespace shell::platform::gtk
