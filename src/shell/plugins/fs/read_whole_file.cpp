#include "shell/plugins/fs/read_whole_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace shell::plugins {
namespace {

Error os_error(const std::filesystem::path& path, int err) {
  return make_error(errno_kind(err), "cannot read " + path.string() + ": " + std::strerror(err));
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// For files the kernel cannot splice from (some of /proc): through a small buffer instead.
Result<std::size_t> copy_by_reading(int from, int to, const std::filesystem::path& path) {
  std::uint8_t chunk[64 * 1024];
  std::size_t copied = 0;
  for (;;) {
    ssize_t n = ::read(from, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_error(path, errno);
    if (n == 0) return copied;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(to, chunk + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return os_error(path, errno);
      done += w;
    }
    copied += static_cast<std::size_t>(n);
  }
}

// Copies to EOF as it is now; a file that grows or shrinks meanwhile gives what was there.
Result<std::size_t> copy_to_end(int from, int to, const std::filesystem::path& path) {
  std::size_t copied = 0;
  for (;;) {
    ssize_t n = ::sendfile(to, from, nullptr, 1 << 30);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && copied == 0 && (errno == EINVAL || errno == ENOSYS)) return copy_by_reading(from, to, path);
    if (n < 0) return os_error(path, errno);
    if (n == 0) return copied;
    copied += static_cast<std::size_t>(n);
  }
}

}  // namespace

// The kernel copies the file into a sealed memory file, which is then mapped read-only. No
// fresh user memory is written (on this kind of VM the first write to it costs more than the
// read), and unlike a mapping of the file itself the snapshot cannot shrink under its reader:
// a truncated file mapping faults with SIGBUS.
Result<ByteBuffer> read_whole_file(const std::filesystem::path& path) {
  Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return os_error(path, errno);
  struct stat st = {};
  if (::fstat(file.get(), &st) != 0) return os_error(path, errno);
  if (S_ISDIR(st.st_mode)) return os_error(path, EISDIR);
  ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

  Fd snapshot(::memfd_create("tavro-read-file", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (snapshot.get() < 0) return os_error(path, errno);
  auto copied = copy_to_end(file.get(), snapshot.get(), path);
  if (!copied) return copied.error();
  const std::size_t size = copied.value();
  if (size == 0) return ByteBuffer();
  if (::fcntl(snapshot.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
    return os_error(path, errno);
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_SHARED | MAP_POPULATE, snapshot.get(), 0);
  if (mapped == MAP_FAILED) return os_error(path, errno);
  return ByteBuffer(static_cast<const std::uint8_t*>(mapped), size, [mapped, size] { ::munmap(mapped, size); });
}

}  // namespace shell::plugins
