/*
 * Reads the system clock as Unix microseconds or seconds, and renders a microsecond count as a UTC
 * calendar timestamp through gmtime_r.
 */
#include "util/clock.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace tavro::backend {

std::string iso_timestamp_utc(int64_t unix_micros, bool zulu) {
  const std::time_t secs = static_cast<std::time_t>(unix_micros / 1000000);
  const int micros = static_cast<int>(unix_micros % 1000000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[64];
  // The fraction always has six digits, and zulu chooses the suffix: "Z" or "+00:00".
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%06d%s", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, micros, zulu ? "Z" : "+00:00");
  return buf;
}

int64_t now_unix_micros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int64_t now_unix_seconds() { return now_unix_micros() / 1000000; }

}  // namespace tavro::backend
