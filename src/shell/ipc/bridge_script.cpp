#include "shell/ipc/bridge_script.h"

#include "shell/core/json.h"

namespace shell {

std::string bridge_script(const std::string& window_label, const std::string& local_file_base,
                          const std::string& app_origin_prefix) {
  return "(function () {\n"
         "  if (window.top !== window || !String(location.href).startsWith(" + Json(app_origin_prefix).dump() + ")) return;\n"
         "  if (typeof window.__TAVRO__ === \"object\") return;\n"
         "  Object.defineProperty(window, \"__TAVRO__\", { configurable: false, writable: false, value: {\n"
         "    windowLabel: " + Json(window_label).dump() + ",\n"
         "    ipc: \"tavro-ipc://localhost/\",\n"
         "    localFile: " + Json(local_file_base).dump() + ",\n"
         "    callbacks: {},\n"
         "    dispatch(id, message) { const f = this.callbacks[id]; if (f) f(message); }\n"
         "  }});\n"
         "})();\n";
}

}  // namespace shell
