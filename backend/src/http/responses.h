#pragma once

#include <string>

#include "http/response.h"

#include "util/failure.h"

namespace tavro::backend {

void send_json(Response& res, int status, const std::string& body);
// The three services answer errors in the shapes their client modules parse.
void send_auth_error(Response& res, const Failure& failure);
void send_rest_error(Response& res, const Failure& failure);
void send_storage_error(Response& res, const Failure& failure);

}  // namespace tavro::backend
