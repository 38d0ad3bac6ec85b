/*
 * Assembles the compiled-in permission catalogue: one PermissionManifest per plugin, stored in a
 * ManifestTable under its manifest key. Most manifests come from paired, which creates an
 * allow-/deny- permission for each command and a default set naming allow- permissions; dialog, fs
 * and opener add further permissions, scopes and sets on top. The fs manifest also generates, for
 * the word "app" and each base directory, three path-scope permissions and six sets that combine
 * them with the read and write bundles. Every insertion goes through std::map::emplace, so where
 * an identifier repeats, the first entry inserted is the one kept.
 */
#include "shell/permissions/manifest_table.h"

#include <array>
#include <string_view>
#include <utility>

namespace shell::permissions {
namespace {

using Names = std::vector<std::string_view>;

// Turns a command name into its identifier form by replacing every underscore with a dash, e.g.
// "read_text_file" becomes "read-text-file"; all other characters pass through unchanged.
std::string dashed(std::string_view command) {
  std::string out(command);
  for (char& c : out)
    if (c == '_') c = '-';
  return out;
}

// Keys the entry by its own identifier. The identifier is copied first because the key and the
// moved entry are both arguments of one emplace call; std::map::emplace leaves an existing entry
// in place, so a later entry with the same identifier is dropped.
void add(PermissionManifest& m, PermissionEntry p) {
  std::string id = p.identifier;
  m.permissions.emplace(std::move(id), std::move(p));
}

// Builds a permission that allows the given commands, with every optional field left empty.
PermissionEntry allowing(std::string id, std::vector<std::string> commands) {
  PermissionEntry p;
  p.identifier = std::move(id);
  p.allowed_commands = std::move(commands);
  return p;
}

// Same as allowing, but the commands go into the denied list instead.
PermissionEntry denying(std::string id, std::vector<std::string> commands) {
  PermissionEntry p;
  p.identifier = std::move(id);
  p.denied_commands = std::move(commands);
  return p;
}

// Builds a permission that names no command and only carries the given scope allow entries.
PermissionEntry scoped(std::string id, std::vector<Json> allow) {
  PermissionEntry p;
  p.identifier = std::move(id);
  p.scope_allow = std::move(allow);
  return p;
}

// For each command adds allow-<dashed> and deny-<dashed>, both naming the command in its original
// underscore form, e.g. "open_url" yields "allow-open-url" allowing and "deny-open-url" denying
// "open_url".
void add_pairs(PermissionManifest& m, const Names& commands) {
  for (std::string_view c : commands) {
    add(m, allowing("allow-" + dashed(c), {std::string(c)}));
    add(m, denying("deny-" + dashed(c), {std::string(c)}));
  }
}

// Installs a set with identifier "default" and an empty description whose members are the given
// identifiers as written, replacing any default set already present.
void set_default(PermissionManifest& m, const Names& members) {
  PermissionSetEntry set{"default", "", {}};
  for (std::string_view member : members) set.members.emplace_back(member);
  m.default_set = std::move(set);
}

// Adds a named set; the set keeps a copy of id while the original moves into the map key, and a
// set already stored under that id stays unchanged.
void add_set(PermissionManifest& m, std::string id, std::vector<std::string> members) {
  PermissionSetEntry set{id, "", std::move(members)};
  m.permission_sets.emplace(std::move(id), std::move(set));
}

// Default sets of the plain manifests name only "allow-" pairs, given here by command.
PermissionManifest paired(const Names& commands, const Names& default_commands) {
  PermissionManifest m;
  add_pairs(m, commands);
  std::vector<std::string> owned;
  owned.reserve(default_commands.size());
  // Each member is derived by the same dashed rule add_pairs uses, so "emit_to" becomes
  // "allow-emit-to", the identifier add_pairs created; default_commands is not checked against
  // commands.
  for (std::string_view c : default_commands) owned.push_back("allow-" + dashed(c));
  PermissionSetEntry set{"default", "", std::move(owned)};
  m.default_set = std::move(set);
  return m;
}

// The umbrella manifest has no permissions of its own, only a default set whose members point into
// nine other core manifests as "core:<name>:default".
PermissionManifest core_manifest() {
  PermissionManifest m;
  set_default(
      m, {"core:path:default", "core:event:default", "core:window:default", "core:webview:default", "core:app:default",
          "core:image:default", "core:resources:default", "core:menu:default", "core:tray:default"});
  return m;
}

// Sixteen commands get allow/deny pairs; the default allows eight of them, the same eight the main
// grant table lists for app.
PermissionManifest app_manifest() {
  return paired({"app_hide", "app_show", "bundle_type", "default_window_icon", "exit", "fetch_data_store_identifiers",
                 "identifier", "name", "register_listener", "remove_data_store", "remove_listener", "set_app_theme",
                 "set_dock_visibility", "supports_multiple_windows", "version", "ui_shell_version"},
                {"version", "name", "ui_shell_version", "identifier", "bundle_type", "register_listener",
                 "remove_listener", "supports_multiple_windows"});
}

// Every event command is also in the default set; only the listing order differs.
PermissionManifest event_manifest() {
  return paired({"emit", "emit_to", "listen", "unlisten"}, {"listen", "unlisten", "emit", "emit_to"});
}

PermissionManifest image_manifest() {
  return paired({"from_bytes", "from_path", "new", "rgba", "size"}, {"new", "from_bytes", "from_path", "rgba", "size"});
}

PermissionManifest menu_manifest() {
  return paired({"append",
                 "create_default",
                 "get",
                 "insert",
                 "is_checked",
                 "is_enabled",
                 "items",
                 "new",
                 "popup",
                 "prepend",
                 "remove",
                 "remove_at",
                 "set_accelerator",
                 "set_as_app_menu",
                 "set_as_help_menu_for_nsapp",
                 "set_as_window_menu",
                 "set_as_windows_menu_for_nsapp",
                 "set_checked",
                 "set_enabled",
                 "set_icon",
                 "set_text",
                 "text"},
                {"new",
                 "append",
                 "prepend",
                 "insert",
                 "remove",
                 "remove_at",
                 "items",
                 "get",
                 "popup",
                 "create_default",
                 "set_as_app_menu",
                 "set_as_window_menu",
                 "text",
                 "set_text",
                 "is_enabled",
                 "set_enabled",
                 "set_accelerator",
                 "set_as_windows_menu_for_nsapp",
                 "set_as_help_menu_for_nsapp",
                 "is_checked",
                 "set_checked",
                 "set_icon"});
}

PermissionManifest path_manifest() {
  return paired({"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"},
                {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"});
}

PermissionManifest resources_manifest() { return paired({"close"}, {"close"}); }

PermissionManifest tray_manifest() {
  return paired(
      {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template", "set_menu",
       "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
      {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
       "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template", "set_show_menu_on_left_click"});
}

// Eighteen commands get pairs, but the default allows only the two queries, the two geometry reads
// and the devtools toggle, four in all; the rest need an explicit allow- permission.
PermissionManifest webview_manifest() {
  return paired(
      {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
       "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize", "set_webview_background_color",
       "set_webview_focus", "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
       "webview_hide", "webview_position", "webview_show", "webview_size"},
      {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"});
}

// The default set allows 28 commands: the state queries plus internal_toggle_maximize. Commands
// that change a window, such as close, minimize or set_size, are reachable only through their own
// allow- permission.
PermissionManifest window_manifest() {
  return paired({"activity_name",
                 "available_monitors",
                 "center",
                 "close",
                 "create",
                 "current_monitor",
                 "cursor_position",
                 "destroy",
                 "get_all_windows",
                 "hide",
                 "inner_position",
                 "inner_size",
                 "internal_toggle_maximize",
                 "is_always_on_top",
                 "is_closable",
                 "is_decorated",
                 "is_enabled",
                 "is_focused",
                 "is_fullscreen",
                 "is_maximizable",
                 "is_maximized",
                 "is_minimizable",
                 "is_minimized",
                 "is_resizable",
                 "is_visible",
                 "maximize",
                 "minimize",
                 "monitor_from_point",
                 "outer_position",
                 "outer_size",
                 "primary_monitor",
                 "request_user_attention",
                 "scale_factor",
                 "scene_identifier",
                 "set_always_on_bottom",
                 "set_always_on_top",
                 "set_background_color",
                 "set_badge_count",
                 "set_badge_label",
                 "set_closable",
                 "set_content_protected",
                 "set_cursor_grab",
                 "set_cursor_icon",
                 "set_cursor_position",
                 "set_cursor_visible",
                 "set_decorations",
                 "set_effects",
                 "set_enabled",
                 "set_focus",
                 "set_focusable",
                 "set_fullscreen",
                 "set_fullscreen_on_monitor",
                 "set_icon",
                 "set_ignore_cursor_events",
                 "set_max_size",
                 "set_maximizable",
                 "set_min_size",
                 "set_minimizable",
                 "set_overlay_icon",
                 "set_position",
                 "set_progress_bar",
                 "set_resizable",
                 "set_shadow",
                 "set_simple_fullscreen",
                 "set_size",
                 "set_size_constraints",
                 "set_skip_taskbar",
                 "set_theme",
                 "set_title",
                 "set_title_bar_style",
                 "set_visible_on_all_workspaces",
                 "show",
                 "start_dragging",
                 "start_resize_dragging",
                 "theme",
                 "title",
                 "toggle_maximize",
                 "unmaximize",
                 "unminimize"},
                {"get_all_windows",    "scale_factor",
                 "inner_position",     "outer_position",
                 "inner_size",         "outer_size",
                 "is_fullscreen",      "is_minimized",
                 "is_maximized",       "is_focused",
                 "is_decorated",       "is_resizable",
                 "is_maximizable",     "is_minimizable",
                 "is_closable",        "is_visible",
                 "is_enabled",         "title",
                 "current_monitor",    "primary_monitor",
                 "monitor_from_point", "available_monitors",
                 "cursor_position",    "theme",
                 "is_always_on_top",   "activity_name",
                 "scene_identifier",   "internal_toggle_maximize"});
}

// Beyond the three pairs, allow-ask and allow-confirm allow, and deny-ask and deny-confirm deny,
// the single "message" command, so each of them reaches the same grant key as allow-message or
// deny-message.
PermissionManifest dialog_manifest() {
  PermissionManifest m = paired({"message", "open", "save"}, {"message", "save", "open"});
  add(m, allowing("allow-ask", {"message"}));
  add(m, allowing("allow-confirm", {"message"}));
  add(m, denying("deny-ask", {"message"}));
  add(m, denying("deny-confirm", {"message"}));
  return m;
}

// Opener builds no paired default: its default set allows open_url and reveal_item_in_dir plus
// allow-default-urls, while open_path is reachable only through allow-open-path.
PermissionManifest opener_manifest() {
  PermissionManifest m;
  add_pairs(m, {"open_path", "open_url", "reveal_item_in_dir"});
  // This permission names no command; it only supplies four scope allow entries, each an object
  // with a single "url" key.
  add(m, scoped("allow-default-urls", {Json{{"url", "mailto:*"}}, Json{{"url", "tel:*"}}, Json{{"url", "http://*"}},
                                       Json{{"url", "https://*"}}}));
  set_default(m, {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"});
  return m;
}

PermissionManifest process_manifest() { return paired({"exit", "restart"}, {"exit", "restart"}); }

// All four updater commands are in the default set.
PermissionManifest updater_manifest() {
  return paired({"check", "download", "download_and_install", "install"},
                {"check", "download", "install", "download_and_install"});
}

// Pairs the lowercase word used in generated identifiers with the path variable its scope entries
// start with, e.g. "home" with "$HOME".
struct BaseDirectory {
  std::string_view word;
  std::string_view variable;
};

// Each of the 24 words yields three scope permissions and six sets in fs_manifest; the words
// differ from one another and from "app", so none of the generated identifiers collide.
constexpr std::array<BaseDirectory, 24> kBaseDirectories{{
    {"appcache", "$APPCACHE"}, {"appconfig", "$APPCONFIG"},
    {"appdata", "$APPDATA"},   {"applocaldata", "$APPLOCALDATA"},
    {"applog", "$APPLOG"},     {"audio", "$AUDIO"},
    {"cache", "$CACHE"},       {"config", "$CONFIG"},
    {"data", "$DATA"},         {"desktop", "$DESKTOP"},
    {"document", "$DOCUMENT"}, {"download", "$DOWNLOAD"},
    {"exe", "$EXE"},           {"font", "$FONT"},
    {"home", "$HOME"},         {"localdata", "$LOCALDATA"},
    {"log", "$LOG"},           {"picture", "$PICTURE"},
    {"public", "$PUBLIC"},     {"resource", "$RESOURCE"},
    {"runtime", "$RUNTIME"},   {"temp", "$TEMP"},
    {"template", "$TEMPLATE"}, {"video", "$VIDEO"},
}};

// "app" stands for the five per-application directories together.
constexpr std::array<std::string_view, 5> kAppVariables{"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE",
                                                        "$APPLOG"};

Json path_entry(std::string_view variable, std::string_view suffix) {
  return Json{{"path", std::string(variable) + std::string(suffix)}};
}

void add_scope_triple(PermissionManifest& m, std::string_view word, const std::vector<std::string_view>& variables) {
  std::vector<Json> plain, index, recursive;
  for (std::string_view v : variables) {
    plain.push_back(path_entry(v, ""));
    plain.push_back(path_entry(v, "/*"));
    index.push_back(path_entry(v, ""));
    recursive.push_back(path_entry(v, ""));
    recursive.push_back(path_entry(v, "/**"));
  }
  const std::string w(word);
  add(m, scoped("scope-" + w, std::move(plain)));
  add(m, scoped("scope-" + w + "-index", std::move(index)));
  add(m, scoped("scope-" + w + "-recursive", std::move(recursive)));
}

// Adds six sets per word, each pairing one command bundle with one of that word's scopes:
// read-meta with the index or recursive scope, read-all and write-all with the plain or recursive
// scope, e.g. allow-home-read = read-all + scope-home.
void add_word_sets(PermissionManifest& m, std::string_view word) {
  const std::string w(word);
  add_set(m, "allow-" + w + "-meta", {"read-meta", "scope-" + w + "-index"});
  add_set(m, "allow-" + w + "-meta-recursive", {"read-meta", "scope-" + w + "-recursive"});
  add_set(m, "allow-" + w + "-read", {"read-all", "scope-" + w});
  add_set(m, "allow-" + w + "-read-recursive", {"read-all", "scope-" + w + "-recursive"});
  add_set(m, "allow-" + w + "-write", {"write-all", "scope-" + w});
  add_set(m, "allow-" + w + "-write-recursive", {"write-all", "scope-" + w + "-recursive"});
}

PermissionManifest fs_manifest() {
  PermissionManifest m;
  // Twenty-five commands get plain pairs; read_text_file_lines and write_file are not in this
  // list, and their permissions follow with wider command lists.
  add_pairs(m, {"copy_file",
                "create",
                "exists",
                "fstat",
                "ftruncate",
                "lstat",
                "mkdir",
                "open",
                "read",
                "read_dir",
                "read_file",
                "read_text_file",
                "read_text_file_lines_next",
                "remove",
                "rename",
                "seek",
                "size",
                "start_accessing_security_scoped_resource",
                "stat",
                "stop_accessing_security_scoped_resource",
                "truncate",
                "unwatch",
                "watch",
                "write",
                "write_text_file"});
  // The allow side also covers read_text_file_lines_next while the deny side names only
  // read_text_file_lines; these identifiers differ from the -next pair above, so no emplace is
  // dropped.
  add(m, allowing("allow-read-text-file-lines", {"read_text_file_lines", "read_text_file_lines_next"}));
  add(m, denying("deny-read-text-file-lines", {"read_text_file_lines"}));
  // Allowing write_file also allows open and write.
  add(m, allowing("allow-write-file", {"write_file", "open", "write"}));
  add(m, denying("deny-write-file", {"write_file"}));

  // Command bundles used by the generated sets: read-all, read-files and read-dirs share the stat
  // family and exists, read-meta is read-dirs plus size, and write-all differs from write-files
  // only by mkdir.
  add(m, allowing("read-all",
                  {"read_dir", "read_file", "read", "open", "read_text_file", "read_text_file_lines",
                   "read_text_file_lines_next", "seek", "stat", "lstat", "fstat", "exists", "watch", "unwatch"}));
  add(m, allowing("read-dirs", {"read_dir", "stat", "lstat", "fstat", "exists"}));
  add(m, allowing("read-files", {"read_file", "read", "open", "read_text_file", "read_text_file_lines",
                                 "read_text_file_lines_next", "seek", "stat", "lstat", "fstat", "exists"}));
  add(m, allowing("read-meta", {"read_dir", "stat", "lstat", "fstat", "exists", "size"}));
  add(m, allowing("write-all", {"mkdir", "create", "copy_file", "remove", "rename", "truncate", "ftruncate", "write",
                                "write_file", "write_text_file"}));
  add(m, allowing("write-files", {"create", "copy_file", "remove", "rename", "truncate", "ftruncate", "write",
                                  "write_file", "write_text_file"}));
  // These two list a scope permission's identifier among their commands; it matches no call.
  add(m, allowing("create-app-specific-dirs", {"mkdir", "scope-app-index"}));
  add(m,
      allowing("read-app-specific-dirs-recursive", {"read_dir", "read_file", "read_text_file", "read_text_file_lines",
                                                    "read_text_file_lines_next", "exists", "scope-app-recursive"}));

  // These three carry neither commands nor scope entries.
  add(m, allowing("scope", {}));
  add(m, allowing("deny-webview-data-linux", {}));
  add(m, allowing("deny-webview-data-windows", {}));

  // The app scopes cover all five per-application variables at once; every base directory then
  // gets the same triple and sets for its single variable, 25 words in all.
  add_scope_triple(m, "app", {kAppVariables.begin(), kAppVariables.end()});
  add_word_sets(m, "app");
  for (const BaseDirectory& dir : kBaseDirectories) {
    add_scope_triple(m, dir.word, {dir.variable});
    add_word_sets(m, dir.word);
  }
  // deny-default groups the two webview-data entries, and the fs default set includes it next to
  // the two app-directory permissions.
  add_set(m, "deny-default", {"deny-webview-data-linux", "deny-webview-data-windows"});
  set_default(m, {"create-app-specific-dirs", "read-app-specific-dirs-recursive", "deny-default"});
  return m;
}

}  // namespace

// Registers 15 manifests under distinct keys; core plugins use the "core:" prefix that
// plugin_of_manifest strips, while dialog, fs, opener, process and updater are keyed by their
// plugin name.
ManifestTable make_manifest_table() {
  ManifestTable table;
  table.emplace("core", core_manifest());
  table.emplace("core:app", app_manifest());
  table.emplace("core:event", event_manifest());
  table.emplace("core:image", image_manifest());
  table.emplace("core:menu", menu_manifest());
  table.emplace("core:path", path_manifest());
  table.emplace("core:resources", resources_manifest());
  table.emplace("core:tray", tray_manifest());
  table.emplace("core:webview", webview_manifest());
  table.emplace("core:window", window_manifest());
  table.emplace("dialog", dialog_manifest());
  table.emplace("fs", fs_manifest());
  table.emplace("opener", opener_manifest());
  table.emplace("process", process_manifest());
  table.emplace("updater", updater_manifest());
  return table;
}

// Maps a manifest key to the plugin part of a grant key: exactly "core" gives the empty string, a
// "core:" prefix is cut off ("core:tray" -> "tray", "core:" -> ""), and any other key, even one
// merely starting with "core" such as "corex", comes back unchanged.
std::string plugin_of_manifest(const std::string& manifest_key) {
  constexpr std::string_view core = "core";
  if (manifest_key == core) return "";
  // rfind with position 0 only looks for a match at the start, so this is a prefix test.
  if (manifest_key.rfind("core:", 0) == 0) return manifest_key.substr(5);
  return manifest_key;
}

}  // namespace shell::permissions
