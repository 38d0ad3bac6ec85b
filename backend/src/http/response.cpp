#include "http/response.h"

namespace tavro::backend {

void Response::set_content(std::string text, const std::string& content_type) {
  body = std::move(text);
  file.reset();
  headers.erase("Content-Type");
  headers.emplace("Content-Type", content_type);
}

void Response::set_file(FileRegion region, const std::string& content_type) {
  body.clear();
  file = std::move(region);
  headers.erase("Content-Type");
  headers.emplace("Content-Type", content_type);
}

const char* reason_phrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 413:
      return "Payload Too Large";
    case 416:
      return "Range Not Satisfiable";
    case 422:
      return "Unprocessable Content";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    default:
      return "Internal Server Error";
  }
}

std::string answer_head(const Response& res, const AnswerFraming& framing) {
  HeaderFields headers = res.headers;
  if (framing.head_only && !headers.count("Accept-Ranges")) headers.emplace("Accept-Ranges", "bytes");
  headers.erase("Content-Length");
  headers.emplace("Content-Length", std::to_string(res.content_length()));
  headers.erase("Connection");
  headers.erase("Keep-Alive");
  if (framing.close_asked) {
    headers.emplace("Connection", "close");
  } else {
    headers.emplace("Keep-Alive", "timeout=" + std::to_string(framing.keep_alive_timeout.count()) +
                                      ", max=" + std::to_string(framing.keep_alive_max));
  }
  std::string out = "HTTP/1.1 " + std::to_string(res.status) + " " + reason_phrase(res.status) + "\r\n";
  for (const auto& [name, value] : headers) {
    // Where the client could have expected another request to follow, it is told otherwise in
    // the same place.
    if (framing.body_unfinished && name == "Keep-Alive") {
      out += "Connection: close\r\n";
      continue;
    }
    out += name;
    out += ": ";
    out += value;
    out += "\r\n";
  }
  out += "\r\n";
  return out;
}

}  // namespace tavro::backend
