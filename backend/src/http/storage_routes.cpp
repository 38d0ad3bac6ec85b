#include "http/routes.h"

#include "http/active_content.h"
#include "http/body.h"
#include "http/byte_range.h"
#include "http/multipart.h"
#include "http/request.h"
#include "http/responses.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include "util/ascii.h"
#include "util/json_text.h"
#include "util/utf8.h"

namespace tavro::backend {

namespace {

bool has_bucket(const Services& services, const std::string& bucket, Response& res, bool storage_shape) {
  if (bucket == services.objects.bucket()) return true;
  const Failure f{404, "Bucket not found", "Bucket not found", "", ""};
  if (storage_shape) send_storage_error(res, f);
  return false;
}

std::optional<Failure> uploader(const Request& req, Services& services, Identity& who) {
  auto result = signed_in_caller(req, services);
  if (!result.ok()) {
    if (result.failure().code == "no_token") {
      return Failure{403, "Unauthorized", "new row violates row-level security policy", "", ""};
    }
    const bool expired = result.failure().code == "jwt_expired";
    return Failure{401, expired ? "InvalidJWT" : "Unauthorized",
                   expired ? "\"exp\" claim timestamp check failed" : "invalid signature", "", ""};
  }
  who = result.value();
  return std::nullopt;
}

void serve_object(const Request& req, Response& res, Services& services) {
  const std::string bucket = req.matches[1];
  const std::string name = req.matches[2];
  if (!has_bucket(services, bucket, res, true)) return;
  auto found = services.objects.find(name);
  if (!found.ok()) {
    send_storage_error(res, found.failure());
    return;
  }
  const auto obj = found.value();
  res.set_header("Cache-Control", obj.cache_control);
  res.set_header("ETag", obj.etag);
  res.set_header("Accept-Ranges", "bytes");
  res.set_header("X-Content-Type-Options", "nosniff");
  if (!is_passive_media_type(obj.content_type)) {
    // Opened directly it is saved, not shown; framed or opened anyway it runs no script.
    res.set_header("Content-Disposition", "attachment");
    res.set_header("Content-Security-Policy", "default-src 'none'; sandbox");
  }
  const bool ranged = req.has_header("Range");
  if (req.header("If-None-Match") == obj.etag && !ranged) {
    res.status = 304;
    return;
  }
  const ByteRangeAnswer range = answer_byte_range(req.header("Range"), obj.size);
  if (range.kind == ByteRangeAnswer::Kind::unsatisfiable) {
    res.set_header("Content-Range", "bytes */" + std::to_string(obj.size));
    send_storage_error(res, {416, "InvalidRange", "The requested range is not satisfiable", "", ""});
    return;
  }
  if (obj.size == 0) {
    res.status = 200;
    res.set_content("", obj.content_type);
    return;
  }
  const int fd = open(obj.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    send_storage_error(res, {404, "not_found", "Object not found", "", ""});
    return;
  }
  auto file = std::shared_ptr<int>(new int(fd), [](int* p) {
    close(*p);
    delete p;
  });
  uint64_t start = 0;
  uint64_t length = obj.size;
  res.status = 200;
  if (range.kind == ByteRangeAnswer::Kind::part) {
    start = range.first;
    length = range.last - range.first + 1;
    res.status = 206;
    res.set_header("Content-Range", "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" +
                                        std::to_string(obj.size));
  }
  res.set_file({file, start, length}, obj.content_type);
}

// The body goes to a temporary file as it arrives (the file part of a form, or the body
// itself); the object is published once all of it is in.
class UploadSink : public BodySink {
 public:
  UploadSink(Services& services, Identity who, std::string name, const Request& req,
             std::unique_ptr<ObjectStore::Upload> upload, Failure too_large)
      : services_(services),
        who_(std::move(who)),
        name_(std::move(name)),
        declared_type_(req.header("Content-Type")),
        cache_control_(req.header("Cache-Control")),
        upload_(std::move(upload)),
        too_large_(std::move(too_large)) {
    if (auto boundary = multipart_boundary(declared_type_)) {
      declared_type_.clear();
      form_.emplace(
          *boundary,
          [this](const MultipartReader::PartHead& head) {
            if (!saw_file_ && (!head.filename.empty() || head.name.empty())) {
              part_ = Part::file;
              saw_file_ = true;
              declared_type_ = head.content_type;
            } else if (head.name == "cacheControl") {
              part_ = Part::cache_control;
              cache_control_ = "max-age=";
            } else {
              part_ = Part::none;
            }
            return true;
          },
          [this](const char* data, size_t len) {
            if (part_ == Part::file) return store(data, len);
            if (part_ == Part::cache_control && cache_control_.size() + len < 128) cache_control_.append(data, len);
            return true;
          });
    }
  }

  bool write(const char* data, size_t size) override { return form_ ? form_->feed(data, size) : store(data, size); }

  void finish(BodyRead state, Response& res) override {
    if (over_ || state == BodyRead::too_large) {
      send_storage_error(res, too_large_);
      return;
    }
    const bool complete = state == BodyRead::ok && (!form_ || form_->complete());
    if (!complete || write_failed_) {
      send_storage_error(res,
                         {write_failed_ ? 500 : 400, "InternalError",
                          write_failed_ ? "The object could not be written" : "The upload was incomplete", "", ""});
      return;
    }
    if (cache_control_.empty() || !is_valid_utf8(cache_control_) || !fits_header_value(cache_control_)) {
      cache_control_ = "max-age=3600";
    }
    auto stored = services_.objects.finish_upload(*upload_, name_, declared_type_, cache_control_, who_.user_id);
    if (!stored.ok()) {
      send_storage_error(res, stored.failure());
      return;
    }
    send_json(res, 200,
              "{\"Key\":" + json_string(stored.value().key) + ",\"Id\":" + json_string(stored.value().id) + "}");
  }

 private:
  // Stops at the cap whether the body declared its size or not.
  bool store(const char* data, size_t len) {
    if (upload_->size() + len > services_.max_object_bytes) {
      over_ = true;
      return false;
    }
    if (!upload_->write(data, len)) write_failed_ = true;
    return !write_failed_;
  }

  enum class Part { none, file, cache_control };
  Services& services_;
  Identity who_;
  std::string name_;
  std::string declared_type_;
  std::string cache_control_;
  std::unique_ptr<ObjectStore::Upload> upload_;
  Failure too_large_;
  std::optional<MultipartReader> form_;
  Part part_ = Part::none;
  bool saw_file_ = false;
  bool over_ = false;
  bool write_failed_ = false;
};

std::shared_ptr<BodySink> admit_upload(const Request& req, Response& res, Services& services) {
  const std::string bucket = req.matches[1];
  const std::string name = req.matches[2];
  Identity who;
  std::optional<Failure> refused = uploader(req, services, who);
  if (!refused && bucket != services.objects.bucket()) {
    refused = Failure{404, "Bucket not found", "Bucket not found", "", ""};
  }
  if (!refused) refused = ObjectStore::check_name(name);
  const size_t max = services.max_object_bytes;
  const Failure too_large{
      413, "Payload too large",
      "The object exceeded the maximum allowed size (" + std::to_string(max / (1024 * 1024)) + " MiB)", "", ""};
  if (!refused && req.has_header("Content-Length") &&
      std::strtoull(req.header("Content-Length").c_str(), nullptr, 10) > max + 64 * 1024) {
    refused = too_large;
  }
  std::unique_ptr<ObjectStore::Upload> upload;
  if (!refused) {
    auto begun = services.objects.begin_upload();
    if (begun.ok()) {
      upload = std::move(begun.value());
    } else {
      refused = begun.failure();
    }
  }
  // A refused body is left unread; the connection closes after the answer.
  if (refused) {
    send_storage_error(res, *refused);
    return nullptr;
  }
  return std::make_shared<UploadSink>(services, std::move(who), name, req, std::move(upload), too_large);
}

}  // namespace

void add_storage_routes(Router& router, Services& services) {
  router.get(R"(/storage/v1/object/public/([^/]+)/(.+))",
             [&services](const Request& req, Response& res) { serve_object(req, res, services); });
  router.stream("POST", R"(/storage/v1/object/([^/]+)/(.+))",
                [&services](const Request& req, Response& res) { return admit_upload(req, res, services); });
  // Objects are never replaced.
  router.add("PUT", R"(/storage/v1/object/([^/]+)/(.+))", Router::BodyUse::none,
             [](const Request&, const RequestBody&, Response& res) {
               send_storage_error(res, {403, "Unauthorized", "Objects cannot be replaced", "", ""});
             });
}

}  // namespace tavro::backend
