/*
 * Keeps the local-file endpoint's port and secret in a small JSON file. load_or_create_endpoint
 * reuses a saved record only when every field checks out. Otherwise it returns port 0 with a
 * freshly generated secret and writes nothing. save_endpoint writes the record owner-only to a
 * ".tmp" sibling, syncs it, and renames it over the file.
 */
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "shell/core/json.h"
#include "shell/protocols/local_file_server.h"

namespace shell {

namespace {

// Reads 32 random bytes, retrying on EINTR and continuing after short reads, then encodes them as
// 64 lowercase hex characters.
Result<std::string> random_secret() {
  unsigned char bytes[32];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return make_error("no random bytes for the local-file secret");
    }
    filled += static_cast<std::size_t>(got);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    // The high nibble comes first, so the byte 0xa7 becomes "a7".
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

// Accepts exactly the form random_secret produces: 64 characters, all lowercase hex.
bool is_secret(const std::string& text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace

Result<LocalFileEndpoint> load_or_create_endpoint(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (in) {
    std::stringstream text;
    text << in.rdbuf();
    Json saved = Json::parse(text.str(), nullptr, false);
    // Unparseable JSON is parsed without exceptions into a non-object, so it fails here too. Any
    // missing field, wrong type, port above 65535 or malformed secret discards the record.
    if (saved.is_object() && saved.contains("port") && saved["port"].is_number_unsigned() &&
        saved["port"].get<std::uint64_t>() <= 65535 && saved.contains("secret") && saved["secret"].is_string() &&
        is_secret(saved["secret"].get<std::string>())) {
      return LocalFileEndpoint{static_cast<std::uint16_t>(saved["port"].get<std::uint64_t>()),
                               saved["secret"].get<std::string>()};
    }
  }
  auto secret = random_secret();
  if (!secret) return secret.error();
  return LocalFileEndpoint{0, std::move(secret.value())};
}

Result<void> save_endpoint(const std::filesystem::path& file, const LocalFileEndpoint& endpoint) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return make_error("cannot create " + file.parent_path().string() + ": " + ec.message());
  std::string text = Json{{"port", endpoint.port}, {"secret", endpoint.secret}}.dump() + "\n";
  std::filesystem::path temp = file;
  temp += ".tmp";
  // O_NOFOLLOW refuses a temp path that is a symlink. The 0600 mode applies only when the file is
  // created, hence the fchmod below for a file that already existed.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return make_error("cannot write " + temp.string());
  // The secret is the endpoint's only lock: nobody but the owner may read it.
  bool ok = ::fchmod(fd, 0600) == 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // fsync runs even after a failed write, and both outcomes are kept; syncing before the rename
  // means the renamed file already has its bytes on disk.
  ok = ::fsync(fd) == 0 && ok;
  ::close(fd);
  // The rename replaces the old file in one step; on any failure the temp file is removed and the
  // old record is left as it was.
  if (!ok || ::rename(temp.c_str(), file.c_str()) != 0) {
    ::unlink(temp.c_str());
    return make_error("cannot write " + file.string());
  }
  return {};
}

}  // namespace shell
