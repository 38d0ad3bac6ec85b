/*
 * Answers the storage API for the store's one bucket through the HTTP library's own range
 * handling. A public GET takes the parsed ranges off the request, checks them against the object's
 * size, and puts back a single range so that the library cuts the answer. It then streams the file
 * in pread chunks. A POST checks the caller, bucket, name and declared length before it opens an
 * upload and streams the body into it under a byte cap. A PUT is always refused.
 */
#include "routes.h"

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "text.h"

namespace tavro::backend {

namespace {

// The most bytes read from the file per provider call; each answer has one buffer of this size.
constexpr size_t kReadChunk = 512 * 1024;

bool has_bucket(const Services& services, const std::string& bucket, httplib::Response& res,
                bool storage_shape) {
  if (bucket == services.objects.bucket()) return true;
  const Failure f{404, "Bucket not found", "Bucket not found", "", ""};
  if (storage_shape) send_storage_error(res, f);
  return false;
}

std::optional<Failure> uploader(const httplib::Request& req, Services& services, Identity& who) {
  const std::string token = bearer_token(req);
  // A missing token, or the publishable key sent as a bearer token, counts as no signed-in user
  // and gets the 403 row-level security refusal.
  if (token.empty() || token == services.publishable_key) {
    return Failure{403, "Unauthorized", "new row violates row-level security policy", "", ""};
  }
  auto result = services.accounts.authenticate(token);
  if (!result.ok()) {
    // Any other failed authentication is a 401: InvalidJWT for an expired token, Unauthorized
    // otherwise.
    const bool expired = result.failure().code == "jwt_expired";
    return Failure{401, expired ? "InvalidJWT" : "Unauthorized",
                   expired ? "\"exp\" claim timestamp check failed" : "invalid signature", "", ""};
  }
  who = result.value();
  return std::nullopt;
}

void serve_object(const httplib::Request& req, httplib::Response& res, Services& services) {
  // httplib slices every response body by the request's ranges, error bodies included, and
  // takes the numbers as given. The ranges are taken out here and put back, checked and cut to
  // the object, only for the object itself. (The request is httplib's own mutable object,
  // handed to handlers as const.)
  auto& live_ranges = const_cast<httplib::Request&>(req).ranges;
  httplib::Ranges ranges = std::move(live_ranges);
  live_ranges.clear();
  const std::string bucket = req.matches[1].str();
  const std::string name = req.matches[2].str();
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
  // Only a request whose Range header left no parsed ranges can get a 304.
  if (req.get_header_value("If-None-Match") == obj.etag && ranges.empty()) {
    res.status = 304;
    return;
  }
  for (auto& [first, last] : ranges) {
    const auto size = static_cast<ssize_t>(obj.size);
    // A negative first marks a suffix range, in which last is the count of trailing bytes. Refused
    // are: a start at or past the end (always, for an empty object), a zero-byte suffix, an end
    // before its start, and a range with neither number.
    const bool bad = (first >= 0 && first >= size) || (first < 0 && last == 0) ||
                     (first >= 0 && last >= 0 && last < first) || (first < 0 && last < 0);
    if (bad) {
      res.status = 416;
      res.set_header("Content-Range", "bytes */" + std::to_string(obj.size));
      send_storage_error(res, {416, "InvalidRange", "The requested range is not satisfiable", "", ""});
      return;
    }
    // An end past the object is cut back: on a 1000-byte object, 900-2000 becomes 900-999.
    if (last >= size) last = size - 1;
    if (first < 0 && last > size) last = size;
  }
  // Opened only after every range has passed. A file the store listed but that cannot be opened is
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
  // Several ranges at once would come back as multipart with a wrong total length from the HTTP
  // layer; the whole object is a valid answer to them, and media elements ask for one range.
  if (ranges.size() == 1) live_ranges = std::move(ranges);
  // Shared with the provider, so the one buffer lives as long as the answer and is reused on every
  // call.
  auto buffer = std::make_shared<std::vector<char>>(kReadChunk);
  res.set_content_provider(
      obj.size, obj.content_type,
      [file, buffer](size_t offset, size_t length, httplib::DataSink& sink) {
        const size_t want = std::min(length, buffer->size());
        const ssize_t n = pread(*file, buffer->data(), want, static_cast<off_t>(offset));
        // A read error, or the file ending before the declared size, returns false and cuts the
        // answer short. A short read writes what it got, and the next call resumes from there.
        if (n <= 0) return false;
        return sink.write(buffer->data(), static_cast<size_t>(n));
      });
}

void upload_object(const httplib::Request& req, httplib::Response& res,
                   const httplib::ContentReader& reader, Services& services) {
  const std::string bucket = req.matches[1].str();
  const std::string name = req.matches[2].str();
  Identity who;
  // The checks run in order, each only when the earlier ones passed, so the first failure is the
  // one reported.
  std::optional<Failure> refused = uploader(req, services, who);
  if (!refused && bucket != services.objects.bucket()) {
    refused = Failure{404, "Bucket not found", "Bucket not found", "", ""};
  }
  if (!refused) refused = ObjectStore::check_name(name);
  const size_t max = services.max_object_bytes;
  const Failure too_large{413, "Payload too large",
                          "The object exceeded the maximum allowed size (" +
                              std::to_string(max / (1024 * 1024)) + " MiB)",
                          "", ""};
  if (!refused && req.has_header("Content-Length") &&
      req.get_header_value<uint64_t>("Content-Length") > max + 64 * 1024) {
    refused = too_large;
  }
  std::unique_ptr<ObjectStore::Upload> upload;
  if (!refused) {
    // No upload is opened for a request that a check without the body has already refused.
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
    // The cap counts stored bytes plus this piece; returning false stops the reader.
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
    // The request's Content-Type names the multipart form, so only the file part's own type is
    // kept.
    declared_type.clear();
    complete = reader(
        [&](const httplib::MultipartFormData& header) {
          // The first part with a filename, or with no name, is the file; later ones are ignored.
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
          // Appended only while the value stays under 128 bytes; a piece that would cross that is
          // dropped whole.
          if (part == Part::cache_control && cache_control.size() + len < 128) cache_control.append(data, len);
          return true;
        });
  } else {
    complete = reader(store);
  }
  // Tested first, since stopping at the cap also leaves `complete` false and would otherwise read
  // as a 400.
  if (over) {
    send_storage_error(res, too_large);
    return;
  }
  if (!complete || write_failed) {
    // A failed disk write is a 500; any other unfinished body is a 400.
    send_storage_error(res, {write_failed ? 500 : 400, "InternalError",
                             write_failed ? "The object could not be written" : "The upload was incomplete",
                             "", ""});
    return;
  }
  // An empty or non-UTF-8 value falls back to one hour.
  if (cache_control.empty() || !is_valid_utf8(cache_control)) cache_control = "max-age=3600";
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

void add_storage_routes(httplib::Server& server, Services& services) {
  // All three routes go on the HTTP server directly. `services` is captured by reference and must
  // outlive the server.
  server.Get(R"(/storage/v1/object/public/([^/]+)/(.+))",
             [&services](const httplib::Request& req, httplib::Response& res) {
               serve_object(req, res, services);
             });
  server.Post(R"(/storage/v1/object/([^/]+)/(.+))",
              [&services](const httplib::Request& req, httplib::Response& res,
                          const httplib::ContentReader& reader) {
                upload_object(req, res, reader, services);
              });
  // Objects are never replaced.
  server.Put(R"(/storage/v1/object/([^/]+)/(.+))",
             [](const httplib::Request&, httplib::Response& res, const httplib::ContentReader&) {
               // Refused for every caller, and the body is left unread.
               send_storage_error(res, {403, "Unauthorized", "Objects cannot be replaced", "", ""});
             });
}

}  // namespace tavro::backend
