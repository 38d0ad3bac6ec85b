// Decoding of request targets: paths, query names and values.
#include <gtest/gtest.h>

#include "http/url.h"

using namespace tavro::backend;

// Each case runs through decode_url. An escape that is incomplete or not hex is copied through as
// it stands, never rejected.
TEST(ServiceUrlDecoding, EscapesAreDecodedAndAnythingElseKeptAsItStands) {
  struct Case {
    const char* text;
    bool plus_is_space;
    std::string decoded;
  };
  // "%u" takes exactly four hex digits and writes the code point as UTF-8, so 00e9 gives two
  // bytes. In "%%41" the first '%' is not followed by hex, so it is kept, and then %41 becomes A.
  const Case cases[] = {
      {"%41%62", false, "Ab"},
      {"%c3%A9", false, "\xC3\xA9"},
      {"%u00e9", false, "\xC3\xA9"},
      {"%u20AC", false, "\xE2\x82\xAC"},
      {"%u0041", false, "A"},
      {"%uZZZZ", false, "%uZZZZ"},
      {"%u00e", false, "%u00e"},
      {"%00", false, std::string(1, '\0')},
      {"%", false, "%"},
      {"a%2", false, "a%2"},
      {"%zz", false, "%zz"},
      {"%%41", false, "%A"},
      {"100%", false, "100%"},
      {"a+b", false, "a+b"},
      {"a+b%2B", true, "a b+"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_url(c.text, c.plus_is_space), c.decoded) << c.text;
}

// Empty segments and a pair with an empty name are dropped. "c" with no '=' gets an empty value.
// Only the first '=' splits, so b keeps "x=y=z". In values '+' is a space while %2B is a plus.
TEST(ServiceUrlDecoding, QueryPairsSplitAtTheFirstEqualsSign) {
  const QueryPairs pairs = parse_query("a=1&&b=x%3Dy=z&a=1&=skipped&c&d=+%2B");
  const QueryPairs expected{{"a", "1"}, {"b", "x=y=z"}, {"c", ""}, {"d", " +"}};
  EXPECT_EQ(pairs, expected);
}
