// The secrets of earlier starts, and which stored local-file URLs they let into a start's scope.

#include "shell/protocols/stored_local_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Builds a 64-character secret of one repeated character; the test below expects a 63-character
// line to be dropped as no secret, so the length matters.
std::string secret_of(char digit) { return std::string(64, digit); }

TEST(StoredLocalFiles, EachStartRemembersItsSecretAndHearsOfTheEarlierOnes) {
  const fs::path dir = fs::temp_directory_path() / ("tavro-secrets-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string file = (dir / "local-file-secrets").string();

  // The first call finds no file yet and so hears of no earlier secret; the second hears of the
  // first, and the file it writes must be readable and writable by its owner alone (0600).
  EXPECT_TRUE(shell::remember_local_file_secret(file, secret_of('1')).empty());
  EXPECT_EQ(shell::remember_local_file_secret(file, secret_of('2')), std::vector<std::string>{secret_of('1')});
  struct stat info = {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // A few are kept, newest first; lines that are no secret are dropped.
  std::ofstream(file, std::ios::app) << "not a secret\n" << std::string(63, 'a') << "\n";
  // Seven more starts, '3' to '9', then 'a': the answer holds just the seven newest earlier
  // secrets, newest first, so '1' and '2' are pushed out and the two junk lines never appear.
  for (char c : std::string("3456789")) shell::remember_local_file_secret(file, secret_of(c));
  const auto earlier = shell::remember_local_file_secret(file, secret_of('a'));
  EXPECT_EQ(earlier, (std::vector<std::string>{secret_of('9'), secret_of('8'), secret_of('7'), secret_of('6'),
                                               secret_of('5'), secret_of('4'), secret_of('3')}));
  fs::remove_all(dir);
}

TEST(StoredLocalFiles, OnlyURLsOfAnEarlierStartsSecretGiveTheirPath) {
  const std::string earlier = secret_of('e');
  const std::string other = secret_of('f');
  struct Case {
    std::string url;
    const char* path;  // null: nothing
  };
  const Case cases[] = {
      {"http://127.0.0.1:41234/" + earlier + "/%2Fhome%2Fu%2Fh%C3%A1tt%C3%A9r%20k%C3%A9p.png",
       "/home/u/háttér kép.png"},
      {"http://127.0.0.1:1/" + earlier + "/%2Fmusic%2Fa.mp4", "/music/a.mp4"},
      {"http://127.0.0.1:41234/" + other + "/%2Fetc%2Fpasswd", nullptr},  // a secret of no start of ours
      {"http://127.0.0.2:41234/" + earlier + "/%2Fetc%2Fpasswd", nullptr},
      {"http://127.0.0.1:41234/" + earlier + "/", nullptr},
      {"http://127.0.0.1:41234/" + earlier + "/relative.png", nullptr},
      {"http://127.0.0.1:41234/" + earlier + "/%2Fa%00.png", nullptr},
      {"http://127.0.0.1:41234/" + earlier + "/%2Fa%zz.png", nullptr},
      {"x http://127.0.0.1:41234/" + earlier + "/%2Fa.png", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const auto paths = shell::stored_local_file_paths({c.url}, {secret_of('0'), earlier});
    if (c.path) {
      EXPECT_EQ(paths, std::vector<fs::path>{c.path});
    } else {
      // The streamed message is built only when the expectation fails, that is when paths holds
      // something, so front() has an element to read.
      EXPECT_TRUE(paths.empty()) << paths.front();
    }
  }
}

}  // namespace
