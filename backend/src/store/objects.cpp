/*
 * Stores uploaded objects as files under one bucket directory, with their metadata in the objects
 * table. begin_upload opens a fresh temporary file, and Upload::write appends the body while
 * keeping its first bytes. finish_upload validates the name and type, makes the file durable and
 * links it under the bucket. It then records a row on the writing connection. find resolves a name
 * to its file, reads the metadata through a reading connection and fills a missing type, cache
 * rule or ETag from the file itself.
 */
#include "store/objects.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "util/ascii.h"
#include "util/clock.h"
#include "util/random.h"
#include "util/utf8.h"

namespace tavro::backend {
namespace {

// These are the limits check_name applies: the whole name and each slash-separated segment, both
// in bytes. kHeadBytes is how much of the body is kept for recognising the type.
constexpr size_t kMaxNameBytes = 1024;
constexpr size_t kMaxSegmentBytes = 255;
constexpr size_t kHeadBytes = 64;

Failure storage_failure(int status, std::string error, std::string message) {
  return Failure{status, std::move(error), std::move(message), "", ""};
}

// Creates each folder of name below root, except the last segment, which is the file. For
// a/b/c.mp3 it makes root/a and root/a/b. Because lstat is used, a symbolic link standing where a
// folder should be fails the check. A name without a slash returns true at once.
bool make_parent_dirs(const std::string& root, std::string_view name) {
  std::string path = root;
  size_t start = 0;
  while (true) {
    const size_t slash = name.find('/', start);
    if (slash == std::string_view::npos) return true;
    path += '/';
    path.append(name.substr(start, slash - start));
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st = {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    start = slash + 1;
  }
}

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::string choose_content_type(std::string_view declared, std::string_view head) {
  // The lowercase form only decides whether the declared type is generic. A type that is kept is
  // returned in its own case, only trimmed.
  const std::string lowered = [&] {
    std::string s(trim_ascii_space(declared));
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return s;
  }();
  // text/plain is matched as a prefix, so forms with parameters such as a charset still count as
  // generic.
  const bool generic = lowered.empty() || starts_with(lowered, "text/plain") || lowered == "application/octet-stream" ||
                       lowered == "application/x-www-form-urlencoded";
  if (!generic) return std::string(trim_ascii_space(declared));
  const auto at = [&](size_t offset, std::string_view magic) {
    return head.size() >= offset + magic.size() && head.substr(offset, magic.size()) == magic;
  };
  // Signatures are tested at fixed offsets in this order. RIFF files are told apart by the tag at
  // offset 8.
  if (at(0, "ID3")) return "audio/mpeg";
  if (at(0, "fLaC")) return "audio/flac";
  if (at(0, "OggS")) return "audio/ogg";
  if (at(0, "RIFF") && at(8, "WAVE")) return "audio/wav";
  if (at(0, "RIFF") && at(8, "WEBP")) return "image/webp";
  if (at(0, "\x89PNG\r\n\x1a\n")) return "image/png";
  if (at(0, "\xFF\xD8\xFF")) return "image/jpeg";
  if (at(0, "GIF87a") || at(0, "GIF89a")) return "image/gif";
  if (at(4, "ftyp")) return "audio/mp4";
  // This is the last test for audio/mpeg: a first byte of 0xFF with the top three bits of the
  // second byte set. It runs after every fixed signature, so FF D8 FF has already become
  // image/jpeg.
  if (head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0xFF &&
      (static_cast<unsigned char>(head[1]) & 0xE0) == 0xE0) {
    return "audio/mpeg";
  }
  // When nothing is recognised, an empty declaration becomes application/octet-stream and any
  // other generic one is kept as declared.
  return lowered.empty() ? "application/octet-stream" : std::string(trim_ascii_space(declared));
}

ObjectStore::ObjectStore(Database& db, std::string root_dir, std::string temp_dir, std::string bucket)
    : db_(db), root_dir_(std::move(root_dir)), temp_dir_(std::move(temp_dir)), bucket_(std::move(bucket)) {}

Status ObjectStore::check_name(std::string_view name) {
  const Failure bad = storage_failure(400, "InvalidKey", "Invalid key: " + std::string(name));
  if (name.empty() || name.size() > kMaxNameBytes || !is_valid_utf8(name)) return bad;
  size_t start = 0;
  // The loop runs up to start == size, so a trailing slash produces an empty last segment.
  // Together with leading or doubled slashes, this makes a/, /a and a//b all invalid.
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    if (slash == std::string_view::npos) slash = name.size();
    const std::string_view segment = name.substr(start, slash - start);
    if (segment.empty() || segment == "." || segment == ".." || segment.size() > kMaxSegmentBytes) {
      return bad;
    }
    for (char c : segment) {
      const auto u = static_cast<unsigned char>(c);
      // Control bytes, DEL and backslash are refused in every segment. Bytes above 0x7F were
      // already checked as UTF-8 above.
      if (u < 0x20 || u == 0x7F || c == '\\') return bad;
    }
    start = slash + 1;
  }
  return std::nullopt;
}

ObjectStore::Upload::~Upload() {
  if (fd_ >= 0) close(fd_);
  // temp_path_ is empty once the file has been linked into place, or when it was never created.
  // Only an unpublished temporary file is removed here.
  if (!temp_path_.empty()) unlink(temp_path_.c_str());
}

bool ObjectStore::Upload::write(const char* data, size_t size) {
  // Only the first kHeadBytes across all calls are kept in head_.
  if (head_.size() < kHeadBytes) head_.append(data, std::min(size, kHeadBytes - head_.size()));
  size_t done = 0;
  while (done < size) {
    // Loops over short writes and retries on EINTR. size_ grows only after the whole piece has
    // been written, and a failed write leaves it unchanged.
    const ssize_t n = ::write(fd_, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  size_ += size;
  return true;
}

Result<std::unique_ptr<ObjectStore::Upload>> ObjectStore::begin_upload() {
  std::unique_ptr<Upload> upload(new Upload());
  // 12 random bytes give a 16-character name, and O_EXCL refuses to reuse an existing file.
  upload->temp_path_ = temp_dir_ + "/upload-" + random_token(12);
  upload->fd_ = open(upload->temp_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (upload->fd_ < 0) {
    // Cleared so the destructor does not unlink a file this upload did not create.
    upload->temp_path_.clear();
    return storage_failure(500, "InternalError", "cannot create a temporary file");
  }
  return upload;
}

Result<ObjectStore::Stored> ObjectStore::finish_upload(Upload& upload, const std::string& name,
                                                       const std::string& declared_type,
                                                       const std::string& cache_control, const std::string& owner) {
  if (auto bad = check_name(name)) return *bad;
  // The type is sent back in every answer's header, where such bytes could forge or break one.
  if (!fits_header_value(trim_ascii_space(declared_type))) {
    return storage_failure(400, "InvalidMimeType", "The content type holds control characters");
  }
  // On any early return the descriptor and temporary path are still set, so the destructor closes
  // and removes the temporary file.
  if (fsync(upload.fd_) != 0) return storage_failure(500, "InternalError", "cannot write the object");
  close(upload.fd_);
  // Marked as closed so the destructor does not close the descriptor a second time.
  upload.fd_ = -1;
  const std::string bucket_dir = root_dir_ + "/" + bucket_;
  if (!make_parent_dirs(bucket_dir, name)) {
    return storage_failure(409, "InvalidKey", "The key's folder cannot be created: " + name);
  }
  const std::string final_path = bucket_dir + "/" + name;
  // link() refuses an existing name, so two uploads racing for one key cannot both win.
  if (link(upload.temp_path_.c_str(), final_path.c_str()) != 0) {
    if (errno == EEXIST) return storage_failure(409, "Duplicate", "The resource already exists");
    return storage_failure(409, "InvalidKey", "The key cannot be stored: " + name);
  }
  // The temporary name is no longer needed once the final name links to the same data.
  unlink(upload.temp_path_.c_str());
  upload.temp_path_.clear();
  const std::string dir = final_path.substr(0, final_path.rfind('/'));
  // Syncing the folder makes the new directory entry durable, not just the file's bytes.
  if (const int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }

  Stored stored{random_uuid_v4(), bucket_ + "/" + name};
  auto guard = db_.lock();
  // The writer lock above serialises use of the writing connection. INSERT OR REPLACE overwrites
  // any earlier row with the same bucket and name, which is the table's primary key.
  Statement st(db_.handle(),
               "INSERT OR REPLACE INTO objects (bucket, name, id, owner, content_type, "
               "cache_control, size, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
  st.bind_all({bucket_, name, stored.id, owner, choose_content_type(declared_type, upload.head()), cache_control,
               static_cast<int64_t>(upload.size()), iso_timestamp_utc(now_unix_micros(), true)});
  // The file is already in place; metadata that failed to land is recovered from the bytes.
  st.step();
  return stored;
}

Result<ObjectStore::Object> ObjectStore::find(const std::string& name) {
  const Failure missing = storage_failure(404, "not_found", "Object not found");
  // An invalid name answers 404, as a missing object does, rather than 400.
  if (check_name(name)) return missing;
  Object obj;
  obj.path = root_dir_ + "/" + bucket_ + "/" + name;
  struct stat st = {};
  if (stat(obj.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return missing;
  obj.size = static_cast<uint64_t>(st.st_size);
  obj.modified_unix = st.st_mtime;
  {
    // This block releases the reading connection before the file itself is read.
    const auto reader = db_.reader();
    Statement q(reader.handle(), "SELECT content_type, cache_control, id FROM objects WHERE bucket = ? AND name = ?");
    q.bind(1, bucket_);
    q.bind(2, name);
    if (q.step() == SQLITE_ROW) {
      obj.content_type = std::string(q.column_text(0));
      obj.cache_control = std::string(q.column_text(1));
      obj.etag = "\"" + std::string(q.column_text(2)) + "\"";
    }
  }
  // Types stored before uploads were checked are recognised from the bytes like missing ones.
  if (obj.content_type.empty() || !fits_header_value(obj.content_type)) {
    char head[kHeadBytes];
    ssize_t n = -1;
    if (const int fd = open(obj.path.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
      n = pread(fd, head, sizeof head, 0);
      close(fd);
    }
    // A failed open or read leaves an empty head, which yields application/octet-stream.
    obj.content_type = choose_content_type("", std::string_view(head, n > 0 ? size_t(n) : 0));
  }
  if (obj.cache_control.empty() || !fits_header_value(obj.cache_control)) obj.cache_control = "max-age=3600";
  // Without a stored id, the ETag is built from the inode number and the size, for example
  // "1234-5000".
  if (obj.etag.empty()) {
    obj.etag = "\"" + std::to_string(st.st_ino) + "-" + std::to_string(st.st_size) + "\"";
  }
  return obj;
}

void ObjectStore::sweep_temporary_files() {
  DIR* dir = opendir(temp_dir_.c_str());
  if (!dir) return;
  while (const dirent* entry = readdir(dir)) {
    // Removes every entry whose name starts with upload-, whether or not an upload still holds it
    // open.
    if (std::strncmp(entry->d_name, "upload-", 7) == 0) {
      unlinkat(dirfd(dir), entry->d_name, 0);
    }
  }
  closedir(dir);
}

}  // namespace tavro::backend
