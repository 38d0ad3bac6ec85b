/*
 * Lays out the backend's data directory and provides its signing secret. prepare_data_dir
 * normalises the root and derives every path from it. It then creates the directories parents
 * first through make_dirs and make_dir, and each of these checks that the result is a directory
 * the process can read, write and enter. load_or_create_secret creates the secret file at the
 * jwt_secret path on first start and reads it back on every start.
 */
#include "store/data_dir.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tavro::backend {
namespace {

// Every data-directory problem is reported with status 1 and the error name data_dir.
Failure unusable(const std::string& what) { return Failure{1, "data_dir", what, "", ""}; }

// Reads errno when called, so it must run before any other call that could change errno.
std::string errno_text() { return std::strerror(errno); }

// An existing entry (EEXIST) is accepted, but it must then be a directory with read, write and
// search access. Directories created here are owner-only.
Status make_dir(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return unusable("cannot create directory " + path + ": " + errno_text());
  }
  struct stat st = {};
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return unusable(path + " is not a directory");
  }
  if (access(path.c_str(), R_OK | W_OK | X_OK) != 0) {
    return unusable("directory " + path + " is not writable: " + errno_text());
  }
  return std::nullopt;
}

Status make_dirs(const std::string& path) {
  // Creates each ancestor, starting after a leading slash. For /a/b/c it makes /a and /a/b, and
  // make_dir then handles /a/b/c itself.
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string parent = path.substr(0, slash);
    if (mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) {
      return unusable("cannot create directory " + parent + ": " + errno_text());
    }
  }
  return make_dir(path);
}

}  // namespace

Result<DataDirLayout> prepare_data_dir(const std::string& root_in, const std::string& bucket) {
  std::string root = root_in;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  // Trailing slashes are already stripped, so /srv/data// becomes /srv/data while / stays /. Every
  // derived path therefore has exactly one slash before its leaf.
  DataDirLayout layout{root, root + "/backend.sqlite3", root + "/objects", root + "/tmp", root + "/jwt-secret"};
  // Order matters here: objects must exist before objects/<bucket>. Only the root may need missing
  // ancestors, and the jwt-secret file is not created here.
  for (const auto& dir : {layout.root, layout.objects, layout.objects + "/" + bucket, layout.temporary}) {
    if (auto failed = dir == layout.root ? make_dirs(dir) : make_dir(dir)) return *failed;
  }
  return layout;
}

Result<std::string> load_or_create_secret(const std::string& path) {
  // O_EXCL makes creating the file and testing for it one step. Only the first start writes a
  // secret; later starts get EEXIST and fall through to reading it.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) {
    unsigned char raw[32];
    randombytes_buf(raw, sizeof raw);
    char hex[sizeof raw * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
    // The secret is the 64 hex characters of 32 random bytes, without the terminating NUL. It
    // counts as written only after a complete write and a successful fsync.
    const bool ok = write(fd, hex, sizeof raw * 2) == static_cast<ssize_t>(sizeof raw * 2) && fsync(fd) == 0;
    close(fd);
    sodium_memzero(raw, sizeof raw);
    if (!ok) {
      // A partly written file is removed, so the next start generates a new secret instead of
      // reading a short one.
      unlink(path.c_str());
      return unusable("cannot write " + path);
    }
  } else if (errno != EEXIST) {
    return unusable("cannot create " + path + ": " + errno_text());
  }
  fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return unusable("cannot read " + path + ": " + errno_text());
  struct stat st = {};
  fstat(fd, &st);
  // Someone else may have loosened the file; the secret stays owner-only.
  if ((st.st_mode & 077) != 0) fchmod(fd, 0600);
  std::string secret(256, '\0');
  const ssize_t n = read(fd, secret.data(), secret.size());
  close(fd);
  // Up to 256 bytes are read. Fewer than 32 are rejected; otherwise whatever was read is returned
  // as the secret.
  if (n < 32) return unusable(path + " does not hold a usable secret");
  secret.resize(static_cast<size_t>(n));
  return secret;
}

}  // namespace tavro::backend
