/*
 * Builds the source of a page script that moves stored local-file URLs of earlier starts onto this
 * start's base. Each value from C++ is spliced in through Json::dump, so it lands in the script as
 * a quoted, escaped JavaScript literal rather than raw text. The script acts only in a top-level
 * window whose address starts with app_origin_prefix. It publishes the old forms of the URLs it
 * rewrote under kStoredLocalFilesGlobal, and it swallows every storage exception, so a page
 * without web storage just gets no rebasing.
 */
#include "shell/protocols/local_file_rebase_script.h"

#include "shell/core/json.h"

namespace shell {

std::string local_file_rebase_script(const std::string& local_file_base, const std::string& app_origin_prefix,
                                     const std::vector<std::string>& earlier_secrets) {
  // The keys of the page's settings that hold local-file URLs (web/src/storage/settings.ts).
  const Json keys = Json::array({"zarvik_bg_image", "zarvik_profile_pic", "zarvik_playlists"});
  Json earlier = Json::array();
  for (const std::string& secret : earlier_secrets) earlier.push_back(secret);
  // A URL ends where its value or its JSON string does: encodeURIComponent leaves no quote.
  return "(function () {\n"
         "  if (window.top !== window || !String(location.href).startsWith(" +
         Json(app_origin_prefix).dump() +
         ")) return;\n"
         "  const base = " +
         Json(local_file_base).dump() +
         ";\n"
         "  const earlier = new Set(" +
         earlier.dump() +
         ");\n"
         "  const keys = " +
         keys.dump() +
         ";\n"
         "  const url = /http:\\/\\/127\\.0\\.0\\.1:\\d{1,5}\\/([0-9a-f]{64})\\/[^\"\\s]*/g;\n"
         "  const moved = [];\n"
         "  Object.defineProperty(window, \"" +
         std::string(kStoredLocalFilesGlobal) +
         "\", { configurable: true, value: moved });\n"
         "  let store;\n"
         "  try { store = window.localStorage; } catch (e) { return; }\n"
         "  if (!store) return;\n"
         "  for (const key of keys) {\n"
         "    let value = null;\n"
         "    try { value = store.getItem(key); } catch (e) {}\n"
         "    if (value === null) continue;\n"
         "    const rebased = value.replace(url, (whole, secret) => {\n"
         "      if (!earlier.has(secret)) return whole;\n"
         "      moved.push(whole);\n"
         "      return base + whole.slice(whole.indexOf(secret) + secret.length + 1);\n"
         "    });\n"
         "    if (rebased !== value) { try { store.setItem(key, rebased); } catch (e) {} }\n"
         "  }\n"
         "})();\n";
}

}  // namespace shell
