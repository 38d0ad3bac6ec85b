/*
 * Parses the open dialog's options from the page's args into FileDialogOptions. It rejects the
 * whole call at the first member of a wrong type, and open_answer shapes the user's picks into the
 * page's answer.
 */
#include "shell/plugins/dialog/dialog_options.h"

#include "shell/ipc/args.h"

namespace shell::plugins {

Result<FileDialogOptions> parse_open_options(const Json& args) {
  FileDialogOptions options;
  // Absent or null options give the defaults: no title, no filters, and multiple as
  // FileDialogOptions sets it.
  if (!args.is_object() || !args.contains("options") || args["options"].is_null()) return options;
  const Json& o = args["options"];
  if (!o.is_object()) return invalid_arg("open", "options", "expected an object");
  if (o.contains("multiple") && !o["multiple"].is_null()) {
    if (!o["multiple"].is_boolean()) return invalid_arg("open", "options", "`multiple` must be a boolean");
    options.multiple = o["multiple"].get<bool>();
  }
  // A title that is not a string is ignored rather than rejected, unlike the other members.
  if (o.contains("title") && o["title"].is_string()) options.title = o["title"].get<std::string>();
  if (o.contains("filters") && !o["filters"].is_null()) {
    if (!o["filters"].is_array()) return invalid_arg("open", "options", "`filters` must be a list");
    // A single bad filter or extension rejects the whole options; no partial filter list is kept.
    for (const Json& f : o["filters"]) {
      if (!f.is_object() || !f.contains("name") || !f["name"].is_string() || !f.contains("extensions") ||
          !f["extensions"].is_array())
        return invalid_arg("open", "options", "a filter needs a `name` and a list of `extensions`");
      FileFilter filter{f["name"].get<std::string>(), {}};
      for (const Json& e : f["extensions"]) {
        if (!e.is_string()) return invalid_arg("open", "options", "an extension must be a string");
        filter.extensions.push_back(e.get<std::string>());
      }
      options.filters.push_back(std::move(filter));
    }
  }
  return options;
}

Json open_answer(const std::vector<std::string>& picked, bool multiple) {
  // For example, nothing picked gives null, ["/a"] with multiple false gives "/a", and with
  // multiple true gives ["/a"].
  if (picked.empty()) return nullptr;
  if (!multiple) return picked.front();
  return Json(picked);
}

}  // namespace shell::plugins
