#pragma once

#include <httplib.h>

#include <string>

#include "util/failure.h"

namespace tavro::backend {

void send_json(httplib::Response& res, int status, const std::string& body);
// The three services answer errors in the shapes their client modules parse.
void send_auth_error(httplib::Response& res, const Failure& failure);
void send_rest_error(httplib::Response& res, const Failure& failure);
void send_storage_error(httplib::Response& res, const Failure& failure);

}  // namespace tavro::backend
