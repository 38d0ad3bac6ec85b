#pragma once
// Resolved grants: which "plugin:<plugin>|<command>" keys a window's pages may call.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shell/core/json.h"

namespace shell::permissions {

struct ScopeRules {
  std::vector<Json> allow;
  std::vector<Json> deny;
  bool operator==(const ScopeRules&) const = default;
};

struct ExecutionContext {
  bool local = true;               // the app's own origin
  std::string remote_url_pattern;  // when not local
  bool operator==(const ExecutionContext&) const = default;
};

struct CommandGrant {
  std::optional<std::uint64_t> scope_id;
  std::vector<std::string> window_patterns;
  std::vector<std::string> webview_patterns;
  ExecutionContext context;
  bool operator==(const CommandGrant&) const = default;
};

struct GrantTable {
  std::map<std::string, std::vector<CommandGrant>> allowed_commands;
  std::map<std::string, std::vector<CommandGrant>> denied_commands;
  std::map<std::uint64_t, ScopeRules> command_scopes;
  std::map<std::string, ScopeRules> global_scopes;  // by plugin name
  bool has_app_permissions = false;
  bool operator==(const GrantTable&) const = default;
};

std::string grant_key(std::string_view plugin, std::string_view command);

// The main window's grants, compiled in already resolved.
GrantTable make_main_grant_table();

}  // namespace shell::permissions
