#pragma once

#include <httplib.h>

#include "http/services.h"

namespace tavro::backend {

void add_auth_routes(httplib::Server& server, Services& services);
void add_rest_routes(httplib::Server& server, Services& services);
void add_storage_routes(httplib::Server& server, Services& services);

}  // namespace tavro::backend
