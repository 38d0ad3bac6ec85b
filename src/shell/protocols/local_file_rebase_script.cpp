#include "shell/protocols/local_file_rebase_script.h"

#include "shell/core/json.h"

namespace shell {

std::string local_file_rebase_script(const std::string& local_file_base, const std::string& app_origin_prefix) {
  // Matches every base an earlier start can have handed out: loopback, a port, 64 hex digits.
  return "(function () {\n"
         "  if (window.top !== window || !String(location.href).startsWith(" +
         Json(app_origin_prefix).dump() +
         ")) return;\n"
         "  const base = " +
         Json(local_file_base).dump() +
         ";\n"
         "  const earlier = /http:\\/\\/127\\.0\\.0\\.1:\\d{1,5}\\/[0-9a-f]{64}\\//g;\n"
         "  let store;\n"
         "  try { store = window.localStorage; } catch (e) { return; }\n"
         "  if (!store) return;\n"
         "  const keys = [];\n"
         "  for (let i = 0; i < store.length; i++) keys.push(store.key(i));\n"
         "  for (const key of keys) {\n"
         "    const value = key === null ? null : store.getItem(key);\n"
         "    if (value === null) continue;\n"
         "    const rebased = value.replace(earlier, base);\n"
         "    if (rebased !== value) { try { store.setItem(key, rebased); } catch (e) {} }\n"
         "  }\n"
         "})();\n";
}

}  // namespace shell
