#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "store/database.h"
#include "util/failure.h"

namespace tavro::backend {

// Objects of one public bucket, one file each under <root>/<bucket>/; metadata in the database.
// A new object is written to a temporary file and linked into place, so readers never see part
// of one and an existing object is never replaced.
class ObjectStore {
 public:
  ObjectStore(Database& db, std::string root_dir, std::string temp_dir, std::string bucket);

  const std::string& bucket() const { return bucket_; }
  // Rejects names that could leave the bucket directory or that the file system cannot hold.
  static Status check_name(std::string_view name);

  // Receives the body in pieces; finish() publishes it, or the destructor throws it away.
  class Upload {
   public:
    ~Upload();
    Upload(const Upload&) = delete;
    Upload& operator=(const Upload&) = delete;
    bool write(const char* data, size_t size);
    uint64_t size() const { return size_; }
    std::string_view head() const { return head_; }

   private:
    friend class ObjectStore;
    Upload() = default;
    int fd_ = -1;
    std::string temp_path_;
    uint64_t size_ = 0;
    std::string head_;  // first bytes, for recognising the media type
  };
  Result<std::unique_ptr<Upload>> begin_upload();

  struct Stored {
    std::string id;
    std::string key;  // "<bucket>/<name>"
  };
  Result<Stored> finish_upload(Upload& upload, const std::string& name, const std::string& declared_type,
                               const std::string& cache_control, const std::string& owner);

  struct Object {
    std::string path;
    uint64_t size = 0;
    int64_t modified_unix = 0;
    std::string content_type;
    std::string cache_control;
    std::string etag;
  };
  Result<Object> find(const std::string& name);

  // Removes temporary files left by an interrupted upload.
  void sweep_temporary_files();

 private:
  Database& db_;
  std::string root_dir_;
  std::string temp_dir_;
  std::string bucket_;
};

// The media type to store: the declared one, unless it is the client library's generic default,
// in which case the bytes decide (so audio plays and covers show).
std::string choose_content_type(std::string_view declared, std::string_view head);

}  // namespace tavro::backend
