// Percent-decoding of the shell's URL components.
#include <gtest/gtest.h>

#include "shell/protocols/percent.h"

// Each case gives the input, whether percent_decode calls it well formed, and what it leaves in
// out; a bad escape is copied as it stands while later good ones still decode, so "%%41" gives
// "%A".
TEST(PercentDecoding, EscapesAreDecodedAndAStrayPercentIsMalformed) {
  struct Case {
    const char* text;
    bool well_formed;
    std::string decoded;
  };
  const Case cases[] = {
      {"%41b%2f", true, "Ab/"}, {"%c3%A9", true, "\xC3\xA9"}, {"a+b", true, "a+b"},  {"%", false, "%"},
      {"a%2", false, "a%2"},    {"%zz", false, "%zz"},        {"%%41", false, "%A"}, {"%u0041", false, "%u0041"},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(shell::percent_decode(c.text, out), c.well_formed) << c.text;
    EXPECT_EQ(out, c.decoded) << c.text;
  }
  // The lossy form turns the lone byte "%ff", which is no UTF-8, into U+FFFD's three bytes and
  // still decodes the "%41" after it.
  EXPECT_EQ(shell::percent_decode_lossy("%ff%41"), std::string("\xEF\xBF\xBD") + "A");
}
