#include "shell/plugins/fs/read_whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace shell::plugins {
namespace {

Error os_error(const std::filesystem::path& path, int err) {
  return make_error("cannot read " + path.string() + ": " + std::strerror(err));
}

}  // namespace

Result<Bytes> read_whole_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return os_error(path, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return os_error(path, err);
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return os_error(path, EISDIR);
  }
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  // Sized from fstat, but read until EOF: the file may change under us.
  Bytes bytes;
  bytes.resize(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 64 * 1024);
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      // At the expected size: probe for more before growing, so the common case never copies.
      std::uint8_t probe[4096];
      ssize_t n = ::read(fd, probe, sizeof probe);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        int err = errno;
        ::close(fd);
        return os_error(path, err);
      }
      if (n == 0) break;
      bytes.insert(bytes.end(), probe, probe + n);
      filled += static_cast<std::size_t>(n);
      bytes.resize(bytes.size() * 2);
      continue;
    }
    ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return os_error(path, err);
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(filled);
  return bytes;
}

}  // namespace shell::plugins
