// The status lines of answers, byte for byte as clients have always read them.
#include <gtest/gtest.h>

#include "http/response.h"

using namespace tavro::backend;

TEST(ServiceStatusLines, EveryStatusTheServiceAnswersKeepsItsReasonPhrase) {
  // Each status is paired with the exact reason phrase its status line must carry.
  const std::pair<int, const char*> lines[] = {
      {200, "OK"},
      {201, "Created"},
      {204, "No Content"},
      {206, "Partial Content"},
      {304, "Not Modified"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {413, "Payload Too Large"},
      {416, "Range Not Satisfiable"},
      {422, "Unprocessable Content"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {503, "Service Unavailable"},
  };
  for (const auto& [status, reason] : lines) {
    Response res;
    res.status = status;
    // A default framing is enough, since only the status line at the head's start is compared and
    // nothing after it is checked.
    const std::string head = answer_head(res, AnswerFraming{});
    // For example, 404 must start the head with "HTTP/1.1 404 Not Found" followed by CRLF.
    const std::string line = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    EXPECT_EQ(head.substr(0, line.size()), line);
  }
}
