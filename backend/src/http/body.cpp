#include "http/body.h"

namespace tavro::backend {

BodyRead read_body(const httplib::ContentReader& reader, size_t cap, std::string& out) {
  size_t seen = 0;
  bool too_large = false;
  const bool complete = reader([&](const char* data, size_t len) {
    seen += len;
    if (seen > kDrainLimit) return false;
    if (too_large || out.size() + len > cap) {
      too_large = true;
      out.clear();
      return true;
    }
    out.append(data, len);
    return true;
  });
  if (too_large) return BodyRead::too_large;
  return complete ? BodyRead::ok : BodyRead::failed;
}

}  // namespace tavro::backend
