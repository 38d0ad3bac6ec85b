#pragma once
// Test builds only: a Unix-socket link (path in TAVRO_TEST_CONTROL) over which a test evaluates
// scripts in window "main" and hears when its page has loaded. Lines of JSON both ways:
//   in:  {"id": 1, "eval": "<async function body>"}
//   out: {"id": 1, "result": <value>} | {"id": 1, "error": "<text>"} | {"event": "page-ready"}
//        {"event": "command", "command": "plugin:fs|read_file", "args": {...}, "refusal": "<text>" | null}
//        {"event": "navigation", "url": "<address>", "new_window": bool}  (asked of window "main")
// The last two let a test see what the page asked of the shell without patching page code.

#include <functional>
#include <memory>
#include <string>

#include "shell/core/json.h"

#include "shell/platform/platform.h"

namespace shell {

class TestControl {
 public:
  virtual ~TestControl() = default;
  virtual void page_ready() = 0;
  // A plugin command as the bridge received it; refusal is empty when the command was let through.
  virtual void command_received(const std::string& command, const Json& args, const std::string& refusal) = 0;
  virtual void navigation_requested(const std::string& url, bool new_window) = 0;
};

// None in a release build, or when the variable is not set or the socket does not answer.
std::unique_ptr<TestControl> connect_test_control(std::function<platform::NativeWindow*()> main_window);

}  // namespace shell
