// Form bodies split into parts however the bytes arrive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/multipart.h"

using namespace tavro::backend;

namespace {

// Collects what the reader hands out: one head and one data string per part, whether every feed
// call was accepted, and whether the reader reports the form complete.
struct Parsed {
  std::vector<MultipartReader::PartHead> heads;
  std::vector<std::string> data;
  bool fed = true;
  bool complete = false;
};

// Feeds body in pieces of `piece` bytes (0: all at once).
Parsed parse(const std::string& boundary, const std::string& body, size_t piece) {
  Parsed out;
  // The head callback opens a new data string and the data callback appends to the last one, so a
  // part's bytes join up however many calls deliver them. Both callbacks return true to keep
  // reading.
  MultipartReader reader(
      boundary,
      [&](const MultipartReader::PartHead& head) {
        out.heads.push_back(head);
        out.data.emplace_back();
        return true;
      },
      [&](const char* data, size_t size) {
        out.data.back().append(data, size);
        return true;
      });
  const size_t step = piece == 0 ? body.size() : piece;
  // Feeding stops at the first feed call that returns false.
  for (size_t at = 0; at < body.size() && out.fed; at += step)
    out.fed = reader.feed(body.data() + at, std::min(step, body.size() - at));
  out.complete = reader.complete();
  return out;
}

TEST(Multipart, PartsArriveWholeHoweverTheBodyIsSplit) {
  // The file's bytes hold a near-boundary and line breaks of their own.
  const std::string file = "\r\n--XyQ\r\n--Xy\r\n\r\n-end\r";
  const std::string body =
      "--XyZ\r\nContent-Disposition: form-data; name=\"cacheControl\"\r\n\r\n120\r\n"
      "--XyZ\r\ncontent-disposition: form-data; name=\"\"; filename=\"blob\"\r\nContent-Type: audio/mpeg\r\n\r\n" +
      file + "\r\n--XyZ--\r\nepilogue";
  for (size_t piece : {0, 1, 2, 3, 7, 64}) {
    const Parsed p = parse("XyZ", body, piece);
    ASSERT_TRUE(p.fed) << piece;
    EXPECT_TRUE(p.complete) << piece;
    ASSERT_EQ(p.heads.size(), 2u) << piece;
    EXPECT_EQ(p.heads[0].name, "cacheControl");
    EXPECT_EQ(p.data[0], "120");
    EXPECT_EQ(p.heads[1].name, "");
    EXPECT_EQ(p.heads[1].filename, "blob");
    EXPECT_EQ(p.heads[1].content_type, "audio/mpeg");
    EXPECT_EQ(p.data[1], file) << piece;
  }
}

TEST(Multipart, BrokenOrUnfinishedFormsAreNotComplete) {
  const std::pair<const char*, std::string> cases[] = {
      {"no closing boundary", "--b\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nabc"},
      {"no boundary at all", "just bytes"},
      {"junk after a boundary", "--b junk\r\n\r\nabc\r\n--b--"},
      {"head never ends", "--b\r\nContent-Disposition: form-data; name=\"f\""},
  };
  for (const auto& [name, body] : cases) {
    const Parsed p = parse("b", body, 0);
    EXPECT_FALSE(p.complete) << name;
  }
  // A Content-Type with no boundary gives an empty one, which no body can satisfy.
  EXPECT_EQ(multipart_boundary("multipart/form-data"), std::string());
  // With an empty boundary, feed refuses the body outright.
  EXPECT_FALSE(parse("", "--\r\n\r\nabc\r\n----", 0).fed);
}

TEST(Multipart, BoundariesAreReadFromTheContentType) {
  // The boundary parameter is read only for multipart types, whose names match in any case. Quotes
  // around it are removed, and any other type gives nullopt.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"multipart/form-data; boundary=abc", "abc"},
      {"multipart/form-data; boundary=\"a b\"", "a b"},
      {"Multipart/Form-Data; boundary=abc; charset=utf-8", "abc"},
      {"application/octet-stream", std::nullopt},
      {"text/plain; boundary=abc", std::nullopt},
  };
  for (const auto& [type, boundary] : cases) EXPECT_EQ(multipart_boundary(type), boundary) << type;
}

}  // namespace
