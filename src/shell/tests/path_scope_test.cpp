/*
 * Checks glob matching and path scopes: `*` and `?` stay within one path component, `**` crosses
 * components and can also match none of them, and a scope admits only absolute paths with no ".."
 * that either match one of its patterns or equal a path allowed one by one, with "." parts removed
 * first.
 */
#include <gtest/gtest.h>

#include "shell/core/path_scope.h"

namespace {

// `*` and `?` stop at a slash; `**` spans any number of components, zero included.
TEST(GlobMatch, StarsWithinAndAcrossComponents) {
  struct Case {
    const char* pattern;
    const char* path;
    bool matches;
  } cases[] = {
      {"**", "/etc/passwd", true},
      {"**", "/", true},
      {"/home/*", "/home/ana", true},
      {"/home/*", "/home/ana/music", false},
      {"/home/**", "/home/ana/music/a.mp3", true},
      {"/home/**/*.mp3", "/home/a.mp3", true},
      {"/home/**/*.mp3", "/home/ana/x/a.mp3", true},
      {"/home/**/*.mp3", "/home/ana/x/a.flac", false},
      {"/music/?.ogg", "/music/a.ogg", true},
      {"/music/?.ogg", "/music/ab.ogg", false},
      {"/music/*.ogg", "/music/sub/a.ogg", false},
      {"/exact/file", "/exact/file", true},
      {"/exact/file", "/exact/file2", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shell::glob_match(c.pattern, c.path), c.matches) << c.pattern << " ~ " << c.path;
  }
}

TEST(PathScope, PatternsAndPickedPaths) {
  shell::PathScope scope({"/srv/media/**"});
  EXPECT_TRUE(scope.is_allowed("/srv/media/a/b.png"));
  EXPECT_FALSE(scope.is_allowed("/srv/other.png"));
  EXPECT_FALSE(scope.is_allowed("srv/media/a.png"));              // relative
  EXPECT_FALSE(scope.is_allowed("/srv/media/../../etc/passwd"));  // climbs out
  EXPECT_FALSE(scope.is_allowed("/srv/media/a/../b.png"));        // any ".." at all

  scope.allow_path("/home/ana/./cover.jpg");
  EXPECT_TRUE(scope.is_allowed("/home/ana/cover.jpg"));
  EXPECT_FALSE(scope.is_allowed("/home/ana/cover.jpg.bak"));
  EXPECT_FALSE(scope.is_allowed("/home/ana"));

  shell::PathScope everything({"**"});
  EXPECT_TRUE(everything.is_allowed("/any/where"));
  // Even a pattern that matches everything does not admit a path with "..".
  EXPECT_FALSE(everything.is_allowed("/any/../where"));
}

}  // namespace
