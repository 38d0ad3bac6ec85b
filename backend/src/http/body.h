#pragma once

#include <httplib.h>

#include <cstddef>
#include <string>

namespace tavro::backend {

enum class BodyRead { ok, too_large, failed };
// Reads the whole body up to cap bytes. A larger body is drained (up to a bound) rather than
// left unread, so the client still receives the refusal.
BodyRead read_body(const httplib::ContentReader& reader, size_t cap, std::string& out);
// Same bound for streamed bodies: keeps reading and dropping once a receiver has said stop.
constexpr size_t kDrainLimit = 256u * 1024 * 1024;

}  // namespace tavro::backend
