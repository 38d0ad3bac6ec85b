#pragma once
// The media engine's automatic audio sink picks, for each new pipeline, the best sink that opens
// at that moment. A pipeline built while the sound server is away (restarting, say) gets a lesser
// one — OpenAL's own null device or a fake sink — and plays on silently for its whole life, with
// no error for the page to act on. Once this web process has played through one sink, a pipeline
// given another is refused here with the engine's own "cannot open for writing" error, which the
// page retries when the server may be back.

namespace shell::platform::gtk {

// Once per web process, before its first page.
void refuse_fallback_audio_sinks();

}  // namespace shell::platform::gtk
