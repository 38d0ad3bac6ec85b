// JSON string text as the answers carry it.
#include <gtest/gtest.h>

#include "util/json_text.h"

using namespace tavro::backend;

TEST(ServiceJsonText, StringsAreEscapedAsTheAnswersHaveAlwaysCarriedThem) {
  const std::pair<std::string, std::string> cases[] = {
      {"", R"("")"},
      {"Dal 12", R"("Dal 12")"},
      {"a\"b\\c/d", R"("a\"b\\c/d")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string("x\0y", 3), R"("x\u0000y")"},
      {"\x1f\x7f", "\"\\u001f\x7f\""},
      {"Előadó – \xF0\x9F\x8E\xB5", "\"Előadó – \xF0\x9F\x8E\xB5\""},
      {"bad \xC3 byte \xFF!", "\"bad \xEF\xBF\xBD byte \xEF\xBF\xBD!\""},
      {"\xE2\x82", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"end\"", R"("end\"")"},
  };
  for (const auto& [text, json] : cases) EXPECT_EQ(json_string(text), json) << text;
  std::string out = "[";
  // append_json_string appends to existing text rather than replacing it.
  append_json_string(out, "a\"");
  EXPECT_EQ(out, R"(["a\"")");
}
