#include "http/body.h"

namespace tavro::backend {

// Gathers a body into out. The first chunk that would pass cap clears everything gathered so far
// and stops reading.
BodyRead read_body(const httplib::ContentReader& reader, size_t cap, std::string& out) {
  bool too_large = false;
  const bool complete = reader([&](const char* data, size_t len) {
    if (out.size() + len > cap) {
      too_large = true;
      out.clear();
      return false;
    }
    out.append(data, len);
    return true;
  });
  // The reader reports incomplete both when stopped and when reading fails, so the cap flag
  // decides first.
  if (too_large) return BodyRead::too_large;
  return complete ? BodyRead::ok : BodyRead::failed;
}

}  // namespace tavro::backend
