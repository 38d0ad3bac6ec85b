/*
 * Checks version parsing and ordering by semantic-version precedence. Numeric fields compare as
 * numbers, and a pre-release sorts below its release. Numeric pre-release identifiers compare
 * numerically and below alphanumeric ones. Build metadata is ignored and a leading v is accepted.
 */
#include "shell/plugins/updater/semver.h"

#include <gtest/gtest.h>

namespace shell::plugins::updater {
namespace {

int cmp(const char* a, const char* b) {
  auto x = parse_version(a);
  auto y = parse_version(b);
  EXPECT_TRUE(x.ok() && y.ok()) << a << " " << b;
  return compare_versions(x.value(), y.value());
}

TEST(Semver, OrdersByPrecedence) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  const Case cases[] = {
      {"0.2.1", "0.2.0", 1},
      {"0.2.0", "0.2.0", 0},
      {"0.1.9", "0.2.0", -1},
      {"0.10.0", "0.9.0", 1},
      {"1.0.0", "0.99.99", 1},
      {"0.2.0-rc.1", "0.2.0", -1},
      {"0.2.1-beta", "0.2.0", 1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-rc.1", "1.0.0-beta.11", 1},
      {"0.2.0+build.5", "0.2.0", 0},
      {"v0.3.0", "0.2.0", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(cmp(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST(Semver, RefusesWhatIsNotAVersion) {
  // These are refused: missing or extra fields, leading zeros, an empty pre-release or build part,
  // an empty identifier, a non-numeric field, surrounding space and plain words.
  for (const char* bad :
       {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-01", "1.2.3+", "1.2.3-a..b", " 1.2.3", "latest"})
    EXPECT_FALSE(parse_version(bad).ok()) << bad;
}

}  // namespace
}  // namespace shell::plugins::updater
