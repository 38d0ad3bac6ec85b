#pragma once

#include <cstdint>
#include <string>

namespace tavro::backend {

// "2024-05-01T12:34:56.123456Z" style UTC timestamps; fixed width, so they sort as text.
std::string iso_timestamp_utc(int64_t unix_micros, bool zulu);
int64_t now_unix_micros();
int64_t now_unix_seconds();

}  // namespace tavro::backend
