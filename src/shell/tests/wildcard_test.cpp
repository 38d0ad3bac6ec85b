/*
 * Runs one table of pattern and text pairs through wildcard_match under the label, URL and path
 * syntaxes, each row naming the answer every syntax must give.
 */
#include "shell/core/wildcard.h"

#include <gtest/gtest.h>

namespace {

// The three flags are the expected answers of kLabelWildcards, kUrlWildcards and kPathGlob, in
// that order.
struct Case {
  const char* pattern;
  const char* text;
  bool label, url, path;
};

// One table, three syntaxes: where they differ is what each scope relies on.
TEST(Wildcard, LabelsUrlsAndPathsReadStarsAndQuestionMarksTheirOwnWay) {
  const Case cases[] = {
      {"main", "main", true, true, true},
      {"main", "main2", false, false, false},
      {"*", "", true, true, true},
      {"*", "a/b", true, true, false},
      {"**", "a/b", true, true, true},
      {"/home/*", "/home/u/x", true, true, false},
      {"/home/**", "/home/u/x", true, true, true},
      {"a/**/b", "a/b", false, false, true},
      {"a/**/b", "a/x/y/b", true, true, true},
      {"m?in", "main", true, false, true},
      {"https://x.test/?q=*", "https://x.test/?q=1", true, true, true},
      {"https://x.test/?q=*", "https://x.test/aq=1", true, false, true},
      {"a?b", "a/b", true, false, false},
      {"*x", "main", false, false, false},
      {"https://*.example.com/*", "https://a.b.example.com/p/q", true, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shell::wildcard_match(c.pattern, c.text, shell::kLabelWildcards), c.label)
        << c.pattern << " ~ " << c.text;
    EXPECT_EQ(shell::wildcard_match(c.pattern, c.text, shell::kUrlWildcards), c.url) << c.pattern << " ~ " << c.text;
    EXPECT_EQ(shell::wildcard_match(c.pattern, c.text, shell::kPathGlob), c.path) << c.pattern << " ~ " << c.text;
  }
}

}  // namespace
