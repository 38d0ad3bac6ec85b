#pragma once
#include <string>

namespace shell {
// The document-start script that gives the app's own pages window.__TAVRO__.
std::string bridge_script(const std::string& window_label, const std::string& local_file_base,
                          const std::string& app_origin_prefix);
}  // namespace shell
