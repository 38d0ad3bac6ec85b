#pragma once
// The HTTP status a failure is answered with, by its kind; the body stays the error's text.

#include "shell/core/result.h"

namespace shell {

constexpr int http_status(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::invalid_argument:
      return 400;
    case ErrorKind::permission_denied:
    case ErrorKind::scope_denied:
      return 403;
    case ErrorKind::not_found:
      return 404;
    case ErrorKind::invalid_state:
      return 409;
    case ErrorKind::unsupported:
      return 501;
    case ErrorKind::io:
    case ErrorKind::internal:
      return 500;
  }
  return 500;
}

}  // namespace shell
