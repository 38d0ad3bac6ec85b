/*
 * Checks that expanding the main window capability over the manifest catalogue yields exactly the
 * compiled-in grant table, and that the table has its expected shape: single local grants for
 * window "main", one command scope and one empty global scope.
 */
#include "shell/permissions/capability.h"

#include <gtest/gtest.h>

namespace shell::permissions {
namespace {

TEST(MainCapability, ExpandsToExactlyTheCompiledGrantTable) {
  auto expanded = expand_capability(make_manifest_table(), main_window_capability());
  ASSERT_TRUE(expanded.ok()) << expanded.error().message;
  const GrantTable& got = expanded.value();
  const GrantTable want = make_main_grant_table();

  // 114 is the sum of the command list lengths in kMainGrants.
  ASSERT_EQ(want.allowed_commands.size(), 114u);
  // Key for key, so a difference names the key.
  auto g = got.allowed_commands.begin();
  // Both maps iterate in sorted key order, so stepping them in lockstep pairs equal keys, and the
  // ASSERT stops at the first key that differs.
  auto w = want.allowed_commands.begin();
  for (; g != got.allowed_commands.end() && w != want.allowed_commands.end(); ++g, ++w) {
    ASSERT_EQ(g->first, w->first);
    EXPECT_EQ(g->second, w->second) << g->first;
    EXPECT_EQ(g->second.size(), 1u) << g->first;
  }
  EXPECT_EQ(got.allowed_commands.size(), want.allowed_commands.size());
  // The capability expands to no deny grants, matching the grant table, which fills no
  // denied_commands.
  EXPECT_TRUE(got.denied_commands.empty());
  EXPECT_EQ(got.command_scopes, want.command_scopes);
  EXPECT_EQ(got.global_scopes, want.global_scopes);
  EXPECT_FALSE(got.has_app_permissions);
  EXPECT_EQ(got, want);
}

// Only plugin:fs|read may carry a scope id, and no opener command may appear although opener is in
// the catalogue.
TEST(MainGrantTable, OnlyFsReadCarriesAScopeAndItIsTheDrivePatterns) {
  const GrantTable t = make_main_grant_table();
  for (const auto& [key, grants] : t.allowed_commands) {
    ASSERT_EQ(grants.size(), 1u);
    const CommandGrant& grant = grants.front();
    EXPECT_EQ(grant.window_patterns, std::vector<std::string>{"main"}) << key;
    EXPECT_TRUE(grant.webview_patterns.empty());
    EXPECT_TRUE(grant.context.local);
    EXPECT_EQ(grant.scope_id.has_value(), key == "plugin:fs|read") << key;
    // rfind at position 0 is a prefix test, so no key may start with "plugin:opener|".
    EXPECT_NE(key.rfind("plugin:opener|", 0), 0u) << key;
  }
  ASSERT_EQ(t.command_scopes.size(), 1u);
  // Scope id 1 must hold exactly the four drive patterns, compared as Json values in order.
  EXPECT_EQ(t.command_scopes.at(1).allow, (std::vector<Json>{"C:/*", "D:/*", "C:\\**", "D:\\**"}));
  EXPECT_TRUE(t.command_scopes.at(1).deny.empty());
  ASSERT_EQ(t.global_scopes.size(), 1u);
  EXPECT_EQ(t.global_scopes.at("fs"), ScopeRules{});
}

}  // namespace
}  // namespace shell::permissions
