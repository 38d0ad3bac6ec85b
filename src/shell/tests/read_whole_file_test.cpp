// A read of what is not a readable file answers a refusal whose kind says why, so the page gets
// 400 or 404 rather than the 500 of the program's own fault.

#include "shell/plugins/fs/read_whole_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "shell/ipc/error_status.h"

namespace {

namespace fs = std::filesystem;

TEST(ReadWholeFile, RefusesWhatIsNoFileByKind) {
  const fs::path dir = fs::temp_directory_path() / ("tavro-read-" + std::to_string(::getpid()));
  fs::create_directories(dir / "sub");
  struct Case {
    fs::path path;
    shell::ErrorKind kind;
    int status;
  };
  const Case cases[] = {
      {dir / "sub", shell::ErrorKind::invalid_argument, 400},
      {dir / "missing.mp3", shell::ErrorKind::not_found, 404},
      {dir / "missing" / "a.mp3", shell::ErrorKind::not_found, 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    auto read = shell::plugins::read_whole_file(c.path);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().kind, c.kind) << read.error().message;
    EXPECT_EQ(shell::http_status(read.error().kind), c.status);
    EXPECT_NE(read.error().message.find(c.path.string()), std::string::npos) << read.error().message;
  }
  std::ofstream(dir / "a.mp3") << "ID3";
  auto read = shell::plugins::read_whole_file(dir / "a.mp3");
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_EQ(read.value().size(), 3u);
  fs::remove_all(dir);
}

}  // namespace
