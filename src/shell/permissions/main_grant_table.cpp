/*
 * Builds the fixed grant table for the main window: one allowed-command entry per plugin command
 * listed in kMainGrants, each keyed by grant_key and holding a single grant for window "main".
 * Only fs's read command points at a command scope, whose rules are registered under the same id
 * after the loop, and fs alone gets a global scope entry, which is empty. The tests require this
 * table to equal, key for key, what expanding the main window capability over the manifest
 * catalogue produces, so a change on either side must be mirrored on the other.
 */
#include <array>
#include <string_view>

#include "shell/permissions/grant_table.h"

namespace shell::permissions {
namespace {

// One plugin's command names; grant_key joins the plugin with each command to form the table keys.
struct PluginGrants {
  std::string_view plugin;
  std::vector<std::string_view> commands;
};

// Every key carries the same one grant: window "main", the app's own origin.
const std::array<PluginGrants, 13> kMainGrants{{
    {"app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
      "ui_shell_version", "version"}},
    {"dialog", {"message", "open", "save"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"fs",
     {"exists", "mkdir", "read", "read_dir", "read_file", "read_text_file", "read_text_file_lines",
      "read_text_file_lines_next", "scope-app-index", "scope-app-recursive"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append",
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
      "text"}},
    {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"process", {"restart"}},
    {"resources", {"close"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template", "set_menu",
      "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
    {"updater", {"check", "download", "download_and_install", "install"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window",
     {"activity_name",
      "available_monitors",
      "close",
      "current_monitor",
      "cursor_position",
      "get_all_windows",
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
      "minimize",
      "monitor_from_point",
      "outer_position",
      "outer_size",
      "primary_monitor",
      "scale_factor",
      "scene_identifier",
      "start_dragging",
      "theme",
      "title",
      "toggle_maximize"}},
}};

// fs's read carries its own scope; every other grant has none.
constexpr std::uint64_t kFsReadScope = 1;

}  // namespace

// Joins plugin and command into the key every table and lookup uses, e.g. ("fs", "read_dir") gives
// "plugin:fs|read_dir"; the authority builds the same keys from the manifests, so both sides must
// use this one format.
std::string grant_key(std::string_view plugin, std::string_view command) {
  std::string key = "plugin:";
  key.append(plugin).append("|").append(command);
  return key;
}

GrantTable make_main_grant_table() {
  GrantTable table;
  for (const PluginGrants& group : kMainGrants) {
    for (std::string_view command : group.commands) {
      CommandGrant grant;
      grant.window_patterns = {"main"};
      // Only the pair fs/read takes the scope id, and it must equal the command_scopes key set
      // below, or decide finds no rules for it.
      if (group.plugin == "fs" && command == "read") grant.scope_id = kFsReadScope;
      // Assignment replaces any earlier entry, so a command listed twice under one plugin would
      // still end up as a single one-grant vector.
      table.allowed_commands[grant_key(group.plugin, command)] = {grant};
    }
  }
  // Windows drive patterns: kept as configured; they match nothing on this platform.
  table.command_scopes[kFsReadScope] = ScopeRules{{"C:/*", "D:/*", "C:\\**", "D:\\**"}, {}};
  // The fs entry is present although it holds no rules; the tests compare global_scopes including
  // this empty entry.
  table.global_scopes["fs"] = ScopeRules{};
  table.has_app_permissions = false;
  return table;
}

}  // namespace shell::permissions
