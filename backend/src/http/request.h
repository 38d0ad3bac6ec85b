#pragma once

#include <httplib.h>

#include "domain/songs.h"
#include "http/services.h"
#include "util/failure.h"

namespace tavro::backend {

QueryParams query_params(const httplib::Request& req);

// The signed-in user the request's bearer token speaks for: the one token check every API
// shares, each rendering the refusal in its own shape. Failure codes: "no_token" (none, or only
// the publishable key) and those of Accounts::authenticate.
Result<Identity> signed_in_caller(const httplib::Request& req, Services& services);

}  // namespace tavro::backend
