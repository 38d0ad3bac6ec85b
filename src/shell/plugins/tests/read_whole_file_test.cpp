// Whole-file reads: contents as they stand, errors as text, and an answer that stays intact
// (and readable) when the file changes after it was read.

#include <gtest/gtest.h>
#include <unistd.h>

#include <random>

#include "shell/plugins/fs/read_whole_file.h"
#include "test_support.h"

namespace {

using shell::ErrorKind;
using shell::plugins::read_whole_file;

std::string text_of(const shell::ByteBuffer& buffer) {
  return std::string(reinterpret_cast<const char*>(buffer.data()), buffer.size());
}

// The fixed seed gives the same bytes on every run, so a failing case reproduces. Any byte value
// can occur, NUL included.
std::string random_bytes(std::size_t size) {
  std::mt19937 rng(11);
  std::string out(size, '\0');
  for (auto& c : out) c = static_cast<char>(rng());
  return out;
}

TEST(ReadWholeFile, ReadsEveryByte) {
  tavro_test::TempDir dir;
  // The cases cover short text, embedded NULs (the content is built with an explicit length of 5),
  // one 4096-byte page, and 3 MiB plus 17 bytes, which does not end on a page boundary.
  struct Case {
    const char* name;
    std::string content;
  } cases[] = {
      {"small.txt", "hello"},
      {"zeros.bin", std::string("\0a\0\0b", 5)},
      {"page.bin", random_bytes(4096)},
      {"big.mp3", random_bytes(3 * 1024 * 1024 + 17)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tavro_test::write_file(dir / c.name, c.content);
    auto read = read_whole_file(dir / c.name);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read.value().size(), c.content.size());
    // Using == inside EXPECT_TRUE reports a mismatch without printing both megabyte-long strings,
    // as EXPECT_EQ would.
    EXPECT_TRUE(text_of(read.value()) == c.content);
  }
}

TEST(ReadWholeFile, EmptyFileGivesNoBytes) {
  tavro_test::TempDir dir;
  tavro_test::write_file(dir / "empty", "");
  auto read = read_whole_file(dir / "empty");
  ASSERT_TRUE(read) << read.error().message;
  // An empty file gives an empty buffer, not an error. read_whole_file returns before sealing or
  // mapping because mmap refuses a zero length.
  EXPECT_TRUE(read.value().empty());
}

TEST(ReadWholeFile, FileThatReportsNoSizeIsReadToItsEnd) {
  // Files of /proc say 0 bytes in stat and still have contents.
  auto read = read_whole_file("/proc/self/status");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_NE(text_of(read.value()).find("Name:"), std::string::npos);
}

TEST(ReadWholeFile, ErrorsNameThePathAndTheCause) {
  tavro_test::TempDir dir;
  // A missing parent directory gives the same not_found error as a missing file. A directory opens
  // but is refused after fstat with EISDIR, which comes out as invalid_argument.
  struct Case {
    std::filesystem::path path;
    ErrorKind kind;
    std::string message;
  } cases[] = {
      {dir / "missing.mp3", ErrorKind::not_found,
       "cannot read " + (dir / "missing.mp3").string() + ": No such file or directory"},
      {dir / "missing" / "a.mp3", ErrorKind::not_found,
       "cannot read " + (dir / "missing" / "a.mp3").string() + ": No such file or directory"},
      {dir.path(), ErrorKind::invalid_argument, "cannot read " + dir.path().string() + ": Is a directory"},
  };
  for (const auto& c : cases) {
    auto read = read_whole_file(c.path);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, c.kind) << c.message;
    EXPECT_EQ(read.error().message, c.message);
  }
}

TEST(ReadWholeFile, AnswerOutlivesChangesToTheFile) {
  // A mapping of the file itself would fault (SIGBUS) once the file is cut short.
  tavro_test::TempDir dir;
  const std::string original = random_bytes(256 * 1024);
  tavro_test::write_file(dir / "song.mp3", original);
  auto read = read_whole_file(dir / "song.mp3");
  ASSERT_TRUE(read) << read.error().message;

  // The file is cut to 10 bytes and rewritten while the buffer lives. The buffer maps a sealed
  // memory copy, so it still holds the original 256 KiB.
  ASSERT_EQ(::truncate((dir / "song.mp3").c_str(), 10), 0);
  tavro_test::write_file(dir / "song.mp3", "changed");
  EXPECT_TRUE(text_of(read.value()) == original);
}

TEST(ByteBuffer, ReleasesOnceWhenTheLastCopyGoes) {
  static const std::uint8_t data[] = {1, 2, 3};
  int released = 0;
  {
    shell::ByteBuffer first(data, sizeof data, [&released] { ++released; });
    {
      // A copy shares the data and the release callback: second points at the same array.
      shell::ByteBuffer second = first;
      EXPECT_EQ(second.size(), 3u);
      EXPECT_EQ(second.data(), data);
    }
    // Destroying one copy while another still lives must not release.
    EXPECT_EQ(released, 0);
  }
  EXPECT_EQ(released, 1);
}

}  // namespace
