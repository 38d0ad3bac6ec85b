#pragma once
// Test builds only: a Unix-socket link (path in TAVRO_TEST_CONTROL) over which a test evaluates
// scripts in window "main" and hears when its page has loaded. Lines of JSON both ways:
//   in:  {"id": 1, "eval": "<async function body>"}
//   out: {"id": 1, "result": <value>} | {"id": 1, "error": "<text>"} | {"event": "page-ready"}

#include <functional>
#include <memory>

#include "shell/platform/platform.h"

namespace shell {

class TestControl {
 public:
  virtual ~TestControl() = default;
  virtual void page_ready() = 0;
};

// None in a release build, or when the variable is not set or the socket does not answer.
std::unique_ptr<TestControl> connect_test_control(std::function<platform::NativeWindow*()> main_window);

}  // namespace shell
