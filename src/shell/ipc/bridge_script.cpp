#include "shell/ipc/bridge_script.h"

#include "shell/core/json.h"
#include "shell/ipc/ipc_bridge.h"
#include "shell/protocols/local_file_rebase_script.h"

namespace shell {

std::string bridge_script(const std::string& window_label, const std::string& local_file_base,
                          const std::string& app_origin_prefix) {
  // The token of this document is asked for before any script of the page runs, so no frame
  // the page later holds can ask first; it stays in this closure and goes with every call.
  // The local-file URLs the rebase script moved go with the ask, and leave the page's sight.
  const std::string moved = std::string("window.") + kStoredLocalFilesGlobal;
  return "(function () {\n"
         "  if (window.top !== window || !String(location.href).startsWith(" +
         Json(app_origin_prefix).dump() +
         ")) return;\n"
         "  if (typeof window.__TAVRO__ === \"object\") return;\n"
         "  const ipc = \"tavro-ipc://localhost/\";\n"
         "  const send = window.fetch.bind(window);\n"
         "  const stored = Array.isArray(" +
         moved + ") ? " + moved +
         " : [];\n"
         "  delete " +
         moved +
         ";\n"
         "  const claim = send(ipc, { method: \"POST\", body: JSON.stringify({ stored }) }).then(async (r) => {\n"
         "    if (!r.ok) throw new Error(await r.text());\n"
         "    return r.json();\n"
         "  });\n"
         "  let load = null;\n"
         "  claim.then((c) => { load = c.load; }, () => {});\n"
         "  Object.defineProperty(window, \"__TAVRO__\", { configurable: false, writable: false, value: {\n"
         "    windowLabel: " +
         Json(window_label).dump() +
         ",\n"
         "    ipc,\n"
         "    localFile: " +
         Json(local_file_base).dump() +
         ",\n"
         "    callbacks: {},\n"
         "    post(command, body) {\n"
         "      return claim.then((c) => send(ipc + encodeURIComponent(command), {\n"
         "        method: \"POST\",\n"
         "        headers: { \"Content-Type\": \"application/json\", \"" +
         std::string(kPageTokenHeader) +
         "\": c.token },\n"
         "        body,\n"
         "      }));\n"
         "    },\n"
         "    dispatch(id, message, from) {\n"
         "      if (from !== load) return;\n"
         "      const f = this.callbacks[id];\n"
         "      if (f) f(message);\n"
         "    }\n"
         "  }});\n"
         "})();\n";
}

}  // namespace shell
