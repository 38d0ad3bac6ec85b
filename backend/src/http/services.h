#pragma once

#include <cstddef>
#include <string>

#include "domain/accounts.h"
#include "domain/songs.h"
#include "http/origin_policy.h"
#include "store/objects.h"

namespace tavro::backend {

// What the routes work on, and the limits they apply.
struct Services {
  Accounts& accounts;
  Songs& songs;
  ObjectStore& objects;
  std::string publishable_key;
  size_t max_json_body;
  size_t max_object_bytes;
  OriginPolicy origins{own_origins()};
};

}  // namespace tavro::backend
