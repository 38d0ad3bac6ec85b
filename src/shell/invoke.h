#pragma once
// One command invocation from the page, and the way back to it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shell/json.h"

namespace shell {

using Bytes = std::vector<std::uint8_t>;

struct InvokeOrigin {
  std::string window_label;  // the label of the calling web view's window
  std::string url;           // the calling page's URL
  bool local = false;        // true when the page is the app's own origin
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
  virtual void reject(std::string message) = 0;
};

struct Invoke {
  std::string command;  // full name as the page sent it: "plugin:fs|read_file", "update_now_playing"
  Json args;            // the page's argument object
  InvokeOrigin origin;
  CommandScope scope;
  std::shared_ptr<InvokeResponder> responder;
};

}  // namespace shell
