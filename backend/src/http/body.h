#pragma once

#include <httplib.h>

#include <cstddef>
#include <string>

namespace tavro::backend {

enum class BodyRead { ok, too_large, failed };
// Reads the whole body up to cap bytes; a larger one, sized or chunked, is refused as soon as it
// passes the cap. (The connection layer lets the client finish sending before it closes, so
// the refusal still reaches it.)
BodyRead read_body(const httplib::ContentReader& reader, size_t cap, std::string& out);

}  // namespace tavro::backend
