#pragma once
// Test builds only (this target is linked into no other): a Unix-socket link (path in
// TAVRO_TEST_CONTROL) over which a test evaluates scripts in window "main" and hears what the
// running application does there. Lines of JSON both ways:
//   in:  {"id": 1, "eval": "<async function body>"}
//   out: {"id": 1, "result": <value>} | {"id": 1, "error": "<text>"} | {"event": "page-ready"}
//        {"event": "command", "command": "plugin:fs|read_file", "args": {...}, "refusal": "<text>" | null}
//        {"event": "navigation", "url": "<address>", "new_window": bool}  (asked of window "main")
// The last two let a test see what the page asked of the shell without patching page code.

#include <memory>

#include "shell/core/runtime_observer.h"

namespace shell {

// None when the variable is not set or the socket does not answer.
std::unique_ptr<RuntimeObserver> connect_test_control(WindowLookup windows);

}  // namespace shell
