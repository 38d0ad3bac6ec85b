/*
 * Builds the main window's capability and expands a capability into a GrantTable. Each permission
 * identifier is resolved through the manifests, with sets followed recursively, down to concrete
 * permission entries. Their scopes are merged with the capability's own. Each command they name is
 * recorded under its plugin key, with a grant carrying the capability's windows, webviews, context
 * and, when scope rules exist, a numbered scope. Any identifier that fails to resolve makes the
 * whole expansion fail.
 */
#include "shell/permissions/capability.h"

#include <algorithm>
#include <set>

namespace shell::permissions {

Capability main_window_capability() {
  Capability c;
  c.windows = {"main"};
  c.context = ExecutionContext{true, ""};
  // Only the fs:allow-read entry carries a scope of the capability's own; the others rely on their
  // manifests' scopes.
  c.permissions = {
      {"core:default", std::nullopt},
      {"core:window:allow-minimize", std::nullopt},
      {"core:window:allow-close", std::nullopt},
      {"core:window:allow-toggle-maximize", std::nullopt},
      {"core:window:allow-start-dragging", std::nullopt},
      {"dialog:default", std::nullopt},
      {"fs:default", std::nullopt},
      {"fs:allow-read", ScopeRules{{"C:/*", "D:/*", "C:\\**", "D:\\**"}, {}}},
      {"updater:default", std::nullopt},
      {"process:allow-restart", std::nullopt},
  };
  return c;
}

namespace {

// entry points into the ManifestTable, so it is used only while that table lives.
struct Resolved {
  std::string manifest;
  const PermissionEntry* entry;
};

class Resolver {
 public:
  explicit Resolver(const ManifestTable& manifests) : manifests_(manifests) {}

  Result<void> resolve(const std::string& full_identifier, std::vector<Resolved>& out) {
    // Splits at the last colon: "core:window:allow-minimize" gives manifest "core:window" and id
    // "allow-minimize". An identifier with no colon, or with one at either end, is malformed.
    auto colon = full_identifier.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == full_identifier.size())
      return make_error(ErrorKind::invalid_argument, "malformed permission identifier: " + full_identifier);
    return resolve_in(full_identifier.substr(0, colon), full_identifier.substr(colon + 1), out, 0);
  }

 private:
  Result<void> resolve_in(const std::string& manifest_key, const std::string& id, std::vector<Resolved>& out,
                          int depth) {
    // Sets nest a level or two; anything deeper is a cycle.
    if (depth > 16)
      return make_error(ErrorKind::invalid_argument, "permission sets nest too deeply at " + manifest_key + ":" + id);
    auto m = manifests_.find(manifest_key);
    if (m == manifests_.end()) return make_error(ErrorKind::not_found, "unknown permission manifest: " + manifest_key);
    const PermissionManifest& manifest = m->second;
    const PermissionSetEntry* set = nullptr;
    // "default" always names the manifest's default set, never a permission called default.
    if (id == "default") {
      if (!manifest.default_set) return make_error(ErrorKind::not_found, manifest_key + " has no default set");
      set = &*manifest.default_set;
    } else if (auto p = manifest.permissions.find(id); p != manifest.permissions.end()) {
      out.push_back({manifest_key, &p->second});
      return {};
    } else if (auto s = manifest.permission_sets.find(id); s != manifest.permission_sets.end()) {
      set = &s->second;
    } else {
      return make_error(ErrorKind::not_found, "unknown permission: " + manifest_key + ":" + id);
    }
    // A member may name another manifest, while one without a colon stays in this one; the first
    // failing member stops the loop and its error is returned.
    for (const std::string& member : set->members) {
      Result<void> r;
      if (auto colon = member.rfind(':'); colon != std::string::npos)
        r = resolve_in(member.substr(0, colon), member.substr(colon + 1), out, depth + 1);
      else
        r = resolve_in(manifest_key, member, out, depth + 1);
      if (!r) return r;
    }
    return {};
  }

  const ManifestTable& manifests_;
};

void add_grant(std::map<std::string, std::vector<CommandGrant>>& map, const std::string& key,
               const CommandGrant& grant) {
  auto& grants = map[key];
  // Identical grants are stored once per key, so the same command granted twice under equal
  // conditions and scope appears once.
  if (std::find(grants.begin(), grants.end(), grant) == grants.end()) grants.push_back(grant);
}

void append(std::vector<Json>& to, const std::optional<std::vector<Json>>& from) {
  if (from) to.insert(to.end(), from->begin(), from->end());
}

}  // namespace

Result<GrantTable> expand_capability(const ManifestTable& manifests, const Capability& capability) {
  GrantTable table;
  Resolver resolver(manifests);
  std::uint64_t next_scope = 1;
  for (const CapabilityPermission& granted : capability.permissions) {
    std::vector<Resolved> entries;
    if (auto r = resolver.resolve(granted.identifier, entries); !r) return r.error();

    // The capability's own scope starts the command scope, then every resolved entry's allow and
    // deny rules are appended in resolution order.
    ScopeRules scope = granted.scope.value_or(ScopeRules{});
    bool has_commands = false;
    for (const Resolved& r : entries) {
      append(scope.allow, r.entry->scope_allow);
      append(scope.deny, r.entry->scope_deny);
      if (!r.entry->allowed_commands.empty() || !r.entry->denied_commands.empty()) has_commands = true;
    }

    // A permission without commands scopes its whole plugin; inside a set that has commands
    // its entries stay with those commands.
    for (const Resolved& r : entries) {
      if (!r.entry->allowed_commands.empty() || !r.entry->denied_commands.empty()) continue;
      // operator[] creates the plugin's global entry even when nothing is appended to it.
      ScopeRules& global = table.global_scopes[plugin_of_manifest(r.manifest)];
      if (!has_commands) {
        append(global.allow, r.entry->scope_allow);
        append(global.deny, r.entry->scope_deny);
      }
    }
    // A permission with no commands contributes only global scopes and no grant.
    if (!has_commands) continue;

    CommandGrant grant;
    grant.window_patterns = capability.windows;
    grant.webview_patterns = capability.webviews;
    grant.context = capability.context;
    // Only a non-empty scope takes a number, so ids run 1, 2 and so on over the permissions that
    // have scope rules, with no gaps.
    if (!scope.allow.empty() || !scope.deny.empty()) {
      grant.scope_id = next_scope;
      table.command_scopes[next_scope++] = std::move(scope);
    }
    // Every entry of the permission, whatever plugin its manifest maps to, shares this grant and
    // so the same scope id.
    for (const Resolved& r : entries) {
      const std::string plugin = plugin_of_manifest(r.manifest);
      for (const std::string& c : r.entry->allowed_commands)
        add_grant(table.allowed_commands, grant_key(plugin, c), grant);
      for (const std::string& c : r.entry->denied_commands)
        add_grant(table.denied_commands, grant_key(plugin, c), grant);
    }
  }
  return table;
}

}  // namespace shell::permissions
