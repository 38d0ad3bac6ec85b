/*
 * Replaces a file by writing the new bytes to a hidden temporary file in the same directory, then
 * renaming it over the target. Every failure after the temporary file exists closes and removes
 * it, so no stray file is left behind. installed_executable finds the path of the running program.
 */
#include "shell/plugins/updater/installer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace shell::plugins::updater {
namespace {

Error os_error(const std::string& what, int err) {
  return make_error(errno_kind(err), what + ": " + std::strerror(err));
}

// Continues after short writes and retries on EINTR until every byte is written.
Result<void> write_all(int fd, std::span<const std::uint8_t> data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error("cannot write the update", errno);
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

Result<void> install_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> payload) {
  const std::filesystem::path dir = target.parent_path();
  // The temporary file sits in the target's directory so that the rename stays on one filesystem.
  // mkstemp rewrites the XXXXXX in place inside the string's buffer.
  std::string temp = (dir / ("." + target.filename().string() + ".update-XXXXXX")).string();
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return os_error("cannot create the update file in " + dir.string(), errno);
  auto fail = [&](Error e) {
    ::close(fd);
    ::unlink(temp.c_str());
    return e;
  };
  if (auto w = write_all(fd, payload); !w) return fail(w.error());
  struct stat st = {};
  // Copies all permission bits from an existing target, or uses 0755 when it cannot be statted.
  // The owner-execute bit is then forced on, so 0644 becomes 0744.
  mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0755;
  mode |= 0100;  // it must stay runnable by its owner
  if (::fchmod(fd, mode) != 0) return fail(os_error("cannot set the update's permissions", errno));
  if (::fsync(fd) != 0) return fail(os_error("cannot flush the update to disk", errno));
  // Not routed through fail, which would close the descriptor a second time.
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return os_error("cannot close the update file", err);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return os_error("cannot replace " + target.string(), err);
  }
  // Make the rename itself durable.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

Result<std::filesystem::path> installed_executable() {
  std::error_code ec;
  // After a rename replaces the running file, Linux shows this link with a " (deleted)" suffix, so
  // it must be read before installing.
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return make_error(ErrorKind::io, "cannot find the installed program: " + ec.message());
  return path;
}

}  // namespace shell::plugins::updater
