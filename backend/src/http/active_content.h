#pragma once

#include <string_view>

namespace tavro::backend {

// Whether a stored media type is one a browser only plays or shows (audio, video, raster
// images, plain text, bytes). Anything else (HTML, SVG, XML, script, types unknown here) could
// run script on this service's origin if opened, and is served so that it cannot.
bool is_passive_media_type(std::string_view content_type);

}  // namespace tavro::backend
