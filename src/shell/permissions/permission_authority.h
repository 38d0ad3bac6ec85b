#pragma once
// The permission authority: decides every "plugin:" call of a page against the manifests
// and the resolved grants.

#include <memory>
#include <set>
#include <string>

#include "shell/core/authority.h"
#include "shell/permissions/grant_table.h"
#include "shell/permissions/manifest_table.h"

namespace shell::permissions {

class PermissionAuthority final : public CommandAuthority {
 public:
  PermissionAuthority(ManifestTable manifests, GrantTable grants);

  AuthorityDecision decide(std::string_view plugin, std::string_view command,
                           const InvokeOrigin& origin) const override;

  const ManifestTable& manifests() const { return manifests_; }
  const GrantTable& grants() const { return grants_; }

 private:
  const CommandGrant* matching(const std::map<std::string, std::vector<CommandGrant>>& map, const std::string& key,
                               const InvokeOrigin& origin) const;

  ManifestTable manifests_;
  GrantTable grants_;
  std::set<std::string> known_keys_;  // every key some manifest names
};

// The main window's authority: the shell's manifests with the compiled-in grant table.
std::unique_ptr<shell::CommandAuthority> make_main_authority();

// Decides any command a page sends: "plugin:<plugin>|<command>" goes to the authority; the
// program's own commands need no grant but pass from the app's own origin only.
AuthorityDecision decide_invoke(const CommandAuthority& authority, std::string_view command,
                                const InvokeOrigin& origin);

}  // namespace shell::permissions
