#pragma once
// One command invocation from the page, and the way back to it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/core/json.h"
#include "shell/core/result.h"

namespace shell {

using Bytes = std::vector<std::uint8_t>;

// Read-only bytes in memory that a vector does not own (a mapping, say), shared by its copies.
// The release runs once, when the last copy goes, on whichever thread that is.
class ByteBuffer {
 public:
  ByteBuffer() = default;
  ByteBuffer(const std::uint8_t* data, std::size_t size, std::function<void()> release)
      : data_(data), size_(size), owner_(data, [release = std::move(release)](const void*) {
          if (release) release();
        }) {}

  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::shared_ptr<const void> owner_;
};

struct InvokeOrigin {
  std::string window_label;  // the label of the calling web view's window
  std::string url;           // the calling page's URL
  bool local = false;        // true when the app's own main-frame page sent it
  std::uint64_t load = 0;    // that page's load; 0 when the call is not the app page's
};

// Scope entries attached to a granted command (its own scope plus the plugin's global one).
struct CommandScope {
  std::vector<Json> allow;
  std::vector<Json> deny;
};

// Where the page's answer goes. Any thread may answer; only the first answer counts.
class InvokeResponder {
 public:
  virtual ~InvokeResponder() = default;
  virtual void resolve(Json value) = 0;
  virtual void resolve_bytes(Bytes bytes) = 0;
  // Large answers: the memory goes to the page as it is. A responder that cannot pass it on
  // uncopied takes a copy.
  virtual void resolve_buffer(ByteBuffer buffer) { resolve_bytes(Bytes(buffer.data(), buffer.data() + buffer.size())); }
  // The error's kind picks how the page is told (the bridge's status); its message is the text.
  virtual void reject(Error error) = 0;
};

struct Invoke {
  std::string command;  // full name as the page sent it: "plugin:fs|read_file", "update_now_playing"
  Json args;            // the page's argument object
  InvokeOrigin origin;
  CommandScope scope;
  std::shared_ptr<InvokeResponder> responder;
};

}  // namespace shell
