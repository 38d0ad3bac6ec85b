/*
 * Builds answers in two steps. set_content and set_file make a Response carry either an in-memory
 * body or a file region, never both, and each replaces any earlier Content-Type. answer_head then
 * writes the HTTP/1.1 status line and headers from a copy of the response's headers, adding
 * Content-Length and the connection's fate from AnswerFraming.
 */
#include "http/response.h"

#include <boost/beast/http/status.hpp>

namespace tavro::backend {

namespace http = boost::beast::http;

void Response::set_content(std::string text, const std::string& content_type) {
  body = std::move(text);
  file.reset();
  // Erased first because emplace on a multimap adds a second entry beside an existing one instead
  // of replacing it.
  headers.erase("Content-Type");
  headers.emplace("Content-Type", content_type);
}

void Response::set_file(FileRegion region, const std::string& content_type) {
  body.clear();
  file = std::move(region);
  headers.erase("Content-Type");
  headers.emplace("Content-Type", content_type);
}

std::string_view reason_phrase(int status) {
  // RFC 9110's name, which these answers have always carried; Beast keeps the older one.
  if (status == 422) return "Unprocessable Content";
  const auto known = http::int_to_status(static_cast<unsigned>(status));
  // Any status Beast does not know gets the server-error phrase, so the status line always carries
  // some reason text.
  if (known == http::status::unknown) return "Internal Server Error";
  const auto reason = http::obsolete_reason(known);
  return {reason.data(), reason.size()};
}

std::string answer_head(const Response& res, const AnswerFraming& framing) {
  // Copied so each answer can add its framing headers without changing the Response.
  HeaderFields headers = res.headers;
  if (framing.head_only && !headers.count("Accept-Ranges")) headers.emplace("Accept-Ranges", "bytes");
  headers.erase("Content-Length");
  // Always recomputed from the body or the file region; for a HEAD it still gives the full length,
  // while no body is sent.
  headers.emplace("Content-Length", std::to_string(res.content_length()));
  headers.erase("Connection");
  headers.erase("Keep-Alive");
  if (framing.close_asked) {
    headers.emplace("Connection", "close");
  } else {
    headers.emplace("Keep-Alive", "timeout=" + std::to_string(framing.keep_alive_timeout.count()) +
                                      ", max=" + std::to_string(framing.keep_alive_max));
  }
  std::string out = "HTTP/1.1 " + std::to_string(res.status) + " ";
  out += reason_phrase(res.status);
  out += "\r\n";
  // Headers come out in the multimap's case-insensitive name order, not in the order they were
  // set.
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
