#pragma once

#include <httplib.h>

#include <string>

#include "accounts.h"
#include "failure.h"
#include "objects.h"
#include "songs.h"

namespace tavro::backend {

struct Services {
  Accounts& accounts;
  Songs& songs;
  ObjectStore& objects;
  std::string publishable_key;
  size_t max_json_body;
  size_t max_object_bytes;
};

enum class BodyRead { ok, too_large, failed };
// Reads the whole body up to cap bytes; a larger one, sized or chunked, is refused as soon as it
// passes the cap. (The connection layer lets the client finish sending before it closes, so
// the refusal still reaches it.)
BodyRead read_body(const httplib::ContentReader& reader, size_t cap, std::string& out);

void send_json(httplib::Response& res, int status, const std::string& body);
// The three services answer errors in the shapes their client modules parse.
void send_auth_error(httplib::Response& res, const Failure& failure);
void send_rest_error(httplib::Response& res, const Failure& failure);
void send_storage_error(httplib::Response& res, const Failure& failure);

// The token after "Bearer ", or "" when there is none.
std::string bearer_token(const httplib::Request& req);
QueryParams query_params(const httplib::Request& req);

}  // namespace tavro::backend
