/*
 * Decides whether a page's command call may run. The constructor records every grant key any
 * manifest mentions. decide checks deny grants first, then allow grants, each match needing both a
 * matching execution context and a matching window label, and on success gathers the command's own
 * scope rules followed by the plugin's global scope. decide_invoke splits
 * "plugin:<plugin>|<command>" strings and hands the parts to an authority, while other command
 * names pass only for local origins.
 */
#include "shell/permissions/permission_authority.h"

#include "shell/permissions/label_pattern.h"

namespace shell::permissions {
namespace {

// A local grant accepts only local origins; a remote grant accepts only non-local origins whose
// URL matches its remote URL pattern under the label wildcard rules.
bool context_matches(const ExecutionContext& context, const InvokeOrigin& origin) {
  if (context.local) return origin.local;
  return !origin.local && label_pattern_match(context.remote_url_pattern, origin.url);
}

// True when any window pattern matches the origin's window label, so a grant with no window
// patterns never matches; web-view patterns are not consulted.
bool window_matches(const CommandGrant& grant, const InvokeOrigin& origin) {
  for (const std::string& pattern : grant.window_patterns)
    if (label_pattern_match(pattern, origin.window_label)) return true;
  return false;
}

}  // namespace

PermissionAuthority::PermissionAuthority(ManifestTable manifests, GrantTable grants)
    : manifests_(std::move(manifests)), grants_(std::move(grants)) {
  // Keys come from both allowed and denied lists, so known_keys_ tells an unknown command
  // (not_found) apart from a known but ungranted one (permission_denied); e.g. core:window's
  // allow-close adds "plugin:window|close". The umbrella "core" maps to an empty plugin but holds
  // no permissions.
  for (const auto& [key, manifest] : manifests_) {
    const std::string plugin = plugin_of_manifest(key);
    for (const auto& [id, permission] : manifest.permissions) {
      for (const std::string& c : permission.allowed_commands) known_keys_.insert(grant_key(plugin, c));
      for (const std::string& c : permission.denied_commands) known_keys_.insert(grant_key(plugin, c));
    }
  }
}

// Returns the first grant under key, in stored order, whose context and window both match the
// origin, or nullptr if the key is absent or none match; the pointer refers into the map passed
// in.
const CommandGrant* PermissionAuthority::matching(const std::map<std::string, std::vector<CommandGrant>>& map,
                                                  const std::string& key, const InvokeOrigin& origin) const {
  auto it = map.find(key);
  if (it == map.end()) return nullptr;
  for (const CommandGrant& grant : it->second)
    if (context_matches(grant.context, origin) && window_matches(grant, origin)) return &grant;
  return nullptr;
}

AuthorityDecision PermissionAuthority::decide(std::string_view plugin, std::string_view command,
                                              const InvokeOrigin& origin) const {
  const std::string key = grant_key(plugin, command);
  AuthorityDecision decision;
  // Deny is checked first, so a matching deny grant wins over any allow grant for the same key.
  if (matching(grants_.denied_commands, key, origin)) {
    decision.refusal = make_error(ErrorKind::permission_denied, key + " denied by the permission set");
    return decision;
  }
  const CommandGrant* grant = matching(grants_.allowed_commands, key, origin);
  if (!grant) {
    // A key no manifest names is reported as not found; a named key without a matching grant gets
    // a message with the window label and, for remote origins only, the page URL.
    if (!known_keys_.count(key))
      decision.refusal = make_error(ErrorKind::not_found, "command " + key + " not found");
    else
      decision.refusal = make_error(ErrorKind::permission_denied,
                                    key + " not allowed by the permission set for window \"" + origin.window_label +
                                        "\"" + (origin.local ? std::string() : " and page " + origin.url));
    return decision;
  }
  decision.allowed = true;
  // A scope id with no entry in command_scopes leaves the command scope empty without refusing the
  // call; for the main table, fs read gets the four drive patterns here.
  if (grant->scope_id) {
    if (auto s = grants_.command_scopes.find(*grant->scope_id); s != grants_.command_scopes.end()) {
      decision.scope.allow = s->second.allow;
      decision.scope.deny = s->second.deny;
    }
  }
  // Global rules are appended after the command's own rules, for every allowed command of that
  // plugin.
  if (auto g = grants_.global_scopes.find(std::string(plugin)); g != grants_.global_scopes.end()) {
    decision.scope.allow.insert(decision.scope.allow.end(), g->second.allow.begin(), g->second.allow.end());
    decision.scope.deny.insert(decision.scope.deny.end(), g->second.deny.begin(), g->second.deny.end());
  }
  return decision;
}

std::unique_ptr<CommandAuthority> make_main_authority() {
  return std::make_unique<PermissionAuthority>(make_manifest_table(), make_main_grant_table());
}

AuthorityDecision decide_invoke(const CommandAuthority& authority, std::string_view command,
                                const InvokeOrigin& origin) {
  constexpr std::string_view prefix = "plugin:";
  // "plugin:fs|read" becomes plugin "fs" and command "read"; the first bar splits, so
  // "plugin:a|b|c" gives command "b|c", and a missing bar or an empty plugin or command is
  // reported as not found.
  if (command.substr(0, prefix.size()) == prefix) {
    std::string_view rest = command.substr(prefix.size());
    auto bar = rest.find('|');
    if (bar == std::string_view::npos || bar == 0 || bar + 1 == rest.size())
      return {false, make_error(ErrorKind::not_found, "command " + std::string(command) + " not found"), {}};
    return authority.decide(rest.substr(0, bar), rest.substr(bar + 1), origin);
  }
  // The app defines no permissions of its own, so its commands are not looked up.
  if (!origin.local)
    return {false,
            make_error(ErrorKind::permission_denied, std::string(command) + " not allowed from page " + origin.url),
            {}};
  // For a local origin a non-plugin command passes with no refusal and no scope rules.
  AuthorityDecision allowed;
  allowed.allowed = true;
  return allowed;
}

}  // namespace shell::permissions
