#pragma once
// The permission catalogue of the shell's plugins: what a capability may grant.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shell/core/json.h"

namespace shell::permissions {

struct PermissionEntry {
  std::string identifier;
  std::optional<std::string> description;
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;
  std::optional<std::vector<Json>> scope_allow;
  std::optional<std::vector<Json>> scope_deny;
  std::optional<std::vector<std::string>> platforms;
  std::optional<std::uint32_t> version;
};

struct PermissionSetEntry {
  std::string identifier;
  std::string description;
  // Permission or set identifiers of the same manifest; the umbrella "core" default set
  // names other manifests' members as "<manifest>:<identifier>".
  std::vector<std::string> members;
};

struct PermissionManifest {
  std::optional<PermissionSetEntry> default_set;
  std::optional<Json> global_scope_schema;
  std::map<std::string, PermissionEntry> permissions;
  std::map<std::string, PermissionSetEntry> permission_sets;
};

// Keyed by manifest key ("core", "core:window", "fs", ...); std::string orders bytewise.
using ManifestTable = std::map<std::string, PermissionManifest>;

// The shell's catalogue, built from the compiled-in lists below it.
ManifestTable make_manifest_table();

// The plugin whose commands a manifest governs: "core:window" -> "window", "fs" -> "fs".
// Empty for the umbrella "core".
std::string plugin_of_manifest(const std::string& manifest_key);

}  // namespace shell::permissions
