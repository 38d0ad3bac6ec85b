#pragma once
// A capability in its source form, and its resolution against the manifests.

#include <optional>
#include <string>
#include <vector>

#include "shell/core/result.h"
#include "shell/permissions/grant_table.h"
#include "shell/permissions/manifest_table.h"

namespace shell::permissions {

struct CapabilityPermission {
  std::string identifier;           // "<manifest>:<permission or set>" or "<manifest>:default"
  std::optional<ScopeRules> scope;  // a scope of the capability's own for these commands
};

struct Capability {
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  ExecutionContext context;
  std::vector<CapabilityPermission> permissions;
};

// The capability the main window is given.
Capability main_window_capability();

// Resolves a capability into grants: allowed and denied keys, command scopes numbered from 1
// in order of appearance, and the global scopes of command-less permissions.
Result<GrantTable> expand_capability(const ManifestTable& manifests, const Capability& capability);

}  // namespace shell::permissions
