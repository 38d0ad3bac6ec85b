/*
 * Declares the functions that register the auth, REST and storage routes on a router, given the
 * shared services.
 */
#pragma once

#include "http/router.h"
#include "http/services.h"

namespace tavro::backend {

void add_auth_routes(Router& router, Services& services);
void add_rest_routes(Router& router, Services& services);
void add_storage_routes(Router& router, Services& services);

}  // namespace tavro::backend
