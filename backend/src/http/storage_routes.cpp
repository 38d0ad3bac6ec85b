/*
 * Answers the storage API for the store's one bucket. A public GET looks the object up, sets its
 * caching and safety headers, settles If-None-Match and Range against the object's size, and
 * streams the chosen bytes from the file. A POST runs its cheap checks first, in a fixed order:
 * the caller's token, the bucket, the name and the declared length. Only then does it open an
 * upload, stream the body into it under a byte cap and finish it under the name. A PUT is always
 * refused.
 */
#include "http/routes.h"

#include "http/active_content.h"
#include "http/body.h"
#include "http/byte_range.h"
#include "http/connection.h"
#include "http/request.h"
#include "http/responses.h"

#include <fcntl.h>
#include <unistd.h>

#include <memory>

#include "util/ascii.h"
#include "util/json_text.h"
#include "util/utf8.h"

namespace tavro::backend {

namespace {

// True only when the name equals the store's single bucket. Otherwise it writes a storage-shaped
// 404 only when storage_shape is set, and leaves res untouched for the caller when it is not.
bool has_bucket(const Services& services, const std::string& bucket, httplib::Response& res, bool storage_shape) {
  if (bucket == services.objects.bucket()) return true;
  const Failure f{404, "Bucket not found", "Bucket not found", "", ""};
  if (storage_shape) send_storage_error(res, f);
  return false;
}

// Maps a failed signed_in_caller result to storage-shaped refusals. A missing token gives a 403
// worded as a row-level security refusal, an expired token gives a 401 InvalidJWT, and any other
// failure gives a 401 Unauthorized. `who` is filled only on success.
std::optional<Failure> uploader(const httplib::Request& req, Services& services, Identity& who) {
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

void serve_object(const httplib::Request& req, httplib::Response& res, Services& services) {
  // Groups 1 and 2 of the route pattern are the bucket and the object name; the name may contain
  // slashes.
  const std::string bucket = req.matches[1].str();
  const std::string name = req.matches[2].str();
  if (!has_bucket(services, bucket, res, true)) return;
  auto found = services.objects.find(name);
  if (!found.ok()) {
    send_storage_error(res, found.failure());
    return;
  }
  const auto obj = found.value();
  // These headers are set before any early return, so the 304 and 416 answers below carry them
  // too.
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
  // The ETag must equal the header text exactly, with no list or weak-tag parsing. A request with
  // any Range header always gets bytes instead of a 304.
  if (req.get_header_value("If-None-Match") == obj.etag && !ranged) {
    res.status = 304;
    return;
  }
  // Measured against the stored size; a part answer gives an inclusive first..last.
  const ByteRangeAnswer range = answer_byte_range(req.get_header_value("Range"), obj.size);
  if (range.kind == ByteRangeAnswer::Kind::unsatisfiable) {
    res.set_header("Content-Range", "bytes */" + std::to_string(obj.size));
    send_storage_error(res, {416, "InvalidRange", "The requested range is not satisfiable", "", ""});
    return;
  }
  // An empty object gets an empty 200 whatever satisfiable Range was asked for, and no file is
  // opened for it.
  if (obj.size == 0) {
    res.status = 200;
    res.set_content("", obj.content_type);
    return;
  }
  // Opened only after every check has passed. A file the store listed but that cannot be opened is
  // answered as not found.
  const int fd = open(obj.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    send_storage_error(res, {404, "not_found", "Object not found", "", ""});
    return;
  }
  // The descriptor closes when the last copy of the provider lambda, which holds this pointer, is
  // destroyed.
  auto file = std::shared_ptr<int>(new int(fd), [](int* p) {
    close(*p);
    delete p;
  });
  uint64_t start = 0;
  uint64_t length = obj.size;
  res.status = 200;
  if (range.kind == ByteRangeAnswer::Kind::part) {
    start = range.first;
    // The range is inclusive: for bytes 100-199 of a 1000-byte object, length is 100 and
    // Content-Range reads "bytes 100-199/1000".
    length = range.last - range.first + 1;
    res.status = 206;
    res.set_header("Content-Range", "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" +
                                        std::to_string(obj.size));
  }
  res.set_content_provider(length, obj.content_type,
                           [file, start](size_t offset, size_t want_length, httplib::DataSink& sink) {
                             // The rest goes out in one sendfile(2) run, never through this process's memory.
                             ConnectionStream* stream = ConnectionStream::current();
                             if (!stream) return false;
                             return sink.write(stream->stage({*file, start + offset, want_length}), want_length);
                           });
}

void upload_object(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader,
                   Services& services) {
  const std::string bucket = req.matches[1].str();
  const std::string name = req.matches[2].str();
  Identity who;
  // Each check runs only when the earlier ones passed, so the first failure is the one reported.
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
      req.get_header_value<uint64_t>("Content-Length") > max + 64 * 1024) {
    refused = too_large;
  }
  std::unique_ptr<ObjectStore::Upload> upload;
  if (!refused) {
    // An upload is opened only once the request has passed every check that needs no body.
    auto begun = services.objects.begin_upload();
    if (begun.ok()) {
      upload = std::move(begun.value());
    } else {
      refused = begun.failure();
    }
  }
  // A refused body is left unread; the connection layer closes after the answer.
  if (refused) {
    send_storage_error(res, *refused);
    return;
  }

  bool over = false;
  bool write_failed = false;
  // Stops at the cap whether the body declared its size or not.
  const auto store = [&](const char* data, size_t len) {
    if (upload->size() + len > max) {
      over = true;
      return false;
    }
    if (!upload->write(data, len)) write_failed = true;
    return !write_failed;
  };

  std::string declared_type = req.get_header_value("Content-Type");
  std::string cache_control = req.get_header_value("Cache-Control");
  bool complete = false;
  if (req.is_multipart_form_data()) {
    enum class Part { none, file, cache_control } part = Part::none;
    bool saw_file = false;
    // In a multipart body the request's Content-Type describes the form, so only the file part's
    // own type is kept.
    declared_type.clear();
    complete = reader(
        [&](const httplib::MultipartFormData& header) {
          // The first part with a filename, or with no name at all, is the file; any later such
          // part is ignored.
          if (!saw_file && (!header.filename.empty() || header.name.empty())) {
            part = Part::file;
            saw_file = true;
            declared_type = header.content_type;
          } else if (header.name == "cacheControl") {
            part = Part::cache_control;
            // A cacheControl field replaces the request header with "max-age=" and the field's
            // text.
            cache_control = "max-age=";
          } else {
            part = Part::none;
          }
          return true;
        },
        [&](const char* data, size_t len) {
          if (part == Part::file) return store(data, len);
          // Pieces are appended only while the whole value stays under 128 bytes; a piece that
          // would cross that is dropped whole.
          if (part == Part::cache_control && cache_control.size() + len < 128) cache_control.append(data, len);
          return true;
        });
  } else {
    complete = reader(store);
  }
  // Checked before `complete`, because stopping the reader at the cap also makes it report an
  // incomplete body; otherwise a too-large upload would come back as a 400.
  if (over) {
    send_storage_error(res, too_large);
    return;
  }
  if (!complete || write_failed) {
    // A failed disk write is a 500; any other unfinished body, such as one cut short by the
    // client, is a 400.
    send_storage_error(res, {write_failed ? 500 : 400, "InternalError",
                             write_failed ? "The object could not be written" : "The upload was incomplete", "", ""});
    return;
  }
  // An empty value, invalid UTF-8 or text unfit for a header value falls back to one hour.
  if (cache_control.empty() || !is_valid_utf8(cache_control) || !fits_header_value(cache_control)) {
    cache_control = "max-age=3600";
  }
  // The stored object is recorded with the uploader's user id; its key and id make up the JSON
  // answer.
  auto stored = services.objects.finish_upload(*upload, name, declared_type, cache_control, who.user_id);
  if (!stored.ok()) {
    send_storage_error(res, stored.failure());
    return;
  }
  send_json(res, 200,
            "{\"Key\":" + json_string(stored.value().key) + ",\"Id\":" + json_string(stored.value().id) + "}");
}

}  // namespace

void add_storage_routes(Router& router, Services& services) {
  // The GET is added through the Router, while POST and PUT go on the HTTP server itself because
  // they take a content reader. `services` is captured by reference and must outlive the server.
  httplib::Server& server = router.server();
  router.get(R"(/storage/v1/object/public/([^/]+)/(.+))",
             [&services](const httplib::Request& req, httplib::Response& res) { serve_object(req, res, services); });
  server.Post(R"(/storage/v1/object/([^/]+)/(.+))",
              [&services](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
                upload_object(req, res, reader, services);
              });
  // Objects are never replaced.
  server.Put(R"(/storage/v1/object/([^/]+)/(.+))",
             [](const httplib::Request&, httplib::Response& res, const httplib::ContentReader&) {
               // Refused for every caller, signed in or not, and the body is left unread.
               send_storage_error(res, {403, "Unauthorized", "Objects cannot be replaced", "", ""});
             });
}

}  // namespace tavro::backend
