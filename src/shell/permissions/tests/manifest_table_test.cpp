/*
 * Tests the built-in permission catalogue from make_manifest_table, and how expand_capability
 * turns a single permission identifier into a GrantTable. The table tests check each plugin's
 * manifest by its counts of permissions, sets and default-set members. They also check that keys
 * iterate in byte order and that set members resolve inside the same manifest. The expansion tests
 * go through expand_one, which wraps one identifier in a capability for window "main" and compares
 * the allowed and denied command keys that come back. An identifier must match whole: a prefix, a
 * suffix or an unknown plugin makes expansion fail.
 */
#include "shell/permissions/manifest_table.h"

#include <gtest/gtest.h>

#include "shell/permissions/capability.h"

namespace shell::permissions {
namespace {

// Keeps only the command keys of a grant map, so two expansions compare as sets whatever grants
// they hold.
std::set<std::string> keys(const std::map<std::string, std::vector<CommandGrant>>& map) {
  std::set<std::string> out;
  for (const auto& [k, v] : map) out.insert(k);
  return out;
}

// A failed expansion records a test failure with its message and still returns an empty
// GrantTable, so the caller's checks fail on content instead of reading an error as a value.
GrantTable expand_one(const std::string& identifier) {
  Capability c;
  c.windows = {"main"};
  c.permissions = {{identifier, std::nullopt}};
  auto table = expand_capability(make_manifest_table(), c);
  EXPECT_TRUE(table.ok()) << (table.ok() ? "" : table.error().message);
  return table.ok() ? table.value() : GrantTable{};
}

TEST(ManifestTable, HoldsTheCataloguesWithTheirCounts) {
  const ManifestTable table = make_manifest_table();
  // Each tuple is the plugin key, its number of permissions, its number of permission sets and the
  // member count of its default set, listed in the order the table iterates.
  const std::vector<std::tuple<std::string, std::size_t, std::size_t, std::size_t>> expected = {
      {"core", 0, 0, 9},          {"core:app", 32, 0, 8},      {"core:event", 8, 0, 4},     {"core:image", 10, 0, 5},
      {"core:menu", 44, 0, 22},   {"core:path", 16, 0, 8},     {"core:resources", 2, 0, 1}, {"core:tray", 24, 0, 12},
      {"core:webview", 36, 0, 4}, {"core:window", 158, 0, 28}, {"dialog", 10, 0, 3},        {"fs", 140, 151, 3},
      {"opener", 7, 0, 3},        {"process", 4, 0, 2},        {"updater", 8, 0, 4},
  };
  // Checked first, so the iterator walk below can never step past the end of the table.
  ASSERT_EQ(table.size(), expected.size());
  std::size_t permissions = 0, sets = 0;
  auto it = table.begin();
  for (const auto& [key, perms, set_count, default_members] : expected) {
    SCOPED_TRACE(key);
    // ASSERT ends this key's checks on a mismatch, since every count after it would belong to
    // another plugin.
    ASSERT_EQ(it->first, key);  // byte order of the keys
    const PermissionManifest& m = it->second;
    EXPECT_EQ(m.permissions.size(), perms);
    EXPECT_EQ(m.permission_sets.size(), set_count);
    ASSERT_TRUE(m.default_set.has_value());
    EXPECT_EQ(m.default_set->identifier, "default");
    // Every default set here has the identifier "default" and an empty description.
    EXPECT_EQ(m.default_set->description, "");
    EXPECT_EQ(m.default_set->members.size(), default_members);
    EXPECT_FALSE(m.global_scope_schema.has_value());
    for (const auto& [id, p] : m.permissions) {
      EXPECT_EQ(id, p.identifier);
      // Generated entries carry their identifier and commands or scopes only: no description,
      // scope_deny, platforms or version.
      EXPECT_FALSE(p.description || p.scope_deny || p.platforms || p.version);
    }
    // Every member of every set must name a permission or a set of the same manifest; for fs that
    // covers all 151 sets.
    for (const auto& [id, s] : m.permission_sets)
      for (const std::string& member : s.members)
        EXPECT_TRUE(m.permissions.count(member) || m.permission_sets.count(member)) << member;
    for (const std::string& member : m.default_set->members) {
      // core is skipped: its permission and set maps are empty (0 and 0), so its nine default
      // members can only name other plugins' entries.
      if (key == "core") continue;
      EXPECT_TRUE(m.permissions.count(member) || m.permission_sets.count(member)) << member;
    }
    permissions += m.permissions.size();
    sets += m.permission_sets.size();
    ++it;
  }
  // The sums of the column above: 32+8+10+44+16+2+24+36+158+10+140+7+4+8 = 499 permissions, and
  // all 151 sets belong to fs.
  EXPECT_EQ(permissions, 499u);
  EXPECT_EQ(sets, 151u);
}

// A generated allow or deny permission names exactly one command, and an allow entry carries no
// scope.
TEST(ManifestTable, PairsAllowOrDenyOneCommandEach) {
  const ManifestTable table = make_manifest_table();
  // The identifier "allow-read-text-file" yields the command "read_text_file": the prefix is
  // dropped and hyphens become underscores.
  const PermissionEntry& allow = table.at("fs").permissions.at("allow-read-text-file");
  EXPECT_EQ(allow.allowed_commands, std::vector<std::string>{"read_text_file"});
  EXPECT_TRUE(allow.denied_commands.empty());
  EXPECT_FALSE(allow.scope_allow.has_value());
  const PermissionEntry& deny = table.at("core:window").permissions.at("deny-start-resize-dragging");
  EXPECT_EQ(deny.denied_commands, std::vector<std::string>{"start_resize_dragging"});
  EXPECT_TRUE(deny.allowed_commands.empty());
}

// Scope permissions hold path patterns with base-directory variables and grant no command of their
// own.
TEST(ManifestTable, ScopePermissionsCarryBaseDirectoryPatterns) {
  const PermissionManifest fs = make_manifest_table().at("fs");
  const auto& home = fs.permissions.at("scope-home-recursive");
  ASSERT_TRUE(home.scope_allow.has_value());
  EXPECT_EQ(*home.scope_allow, (std::vector<Json>{{{"path", "$HOME"}}, {{"path", "$HOME/**"}}}));
  EXPECT_TRUE(home.allowed_commands.empty());
  // scope-app and scope-app-recursive each hold ten patterns; scope-app-index starts with the bare
  // $APPCONFIG directory.
  EXPECT_EQ(fs.permissions.at("scope-app").scope_allow->size(), 10u);
  EXPECT_EQ(fs.permissions.at("scope-app-index").scope_allow->front(), (Json{{"path", "$APPCONFIG"}}));
  EXPECT_EQ(fs.permissions.at("scope-app-recursive").scope_allow->size(), 10u);
  // A set can pair a command set with a scope permission, which is how the home scope reaches the
  // read commands.
  EXPECT_EQ(fs.permission_sets.at("allow-home-read-recursive").members,
            (std::vector<std::string>{"read-all", "scope-home-recursive"}));
  // Built afresh because `fs` above is a copy of one manifest and opener lives in another.
  const ManifestTable table = make_manifest_table();
  const auto& urls = table.at("opener").permissions.at("allow-default-urls");
  EXPECT_EQ(
      *urls.scope_allow,
      (std::vector<Json>{{{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}}));
}

// Expanding core:default must equal the union of the nine per-plugin core defaults.
TEST(ManifestExpansion, CoreDefaultGrantsThroughItsNineMembers) {
  const GrantTable core = expand_one("core:default");
  std::set<std::string> union_of_nine;
  for (const char* m : {"core:app", "core:event", "core:image", "core:menu", "core:path", "core:resources", "core:tray",
                        "core:webview", "core:window"}) {
    // Each core plugin's own default is reached as "<plugin>:default".
    auto part = keys(expand_one(std::string(m) + ":default").allowed_commands);
    union_of_nine.insert(part.begin(), part.end());
  }
  EXPECT_EQ(keys(core.allowed_commands), union_of_nine);
  // 8+4+5+22+8+1+12+4+28 = 92, the sum of the nine default-set sizes. So each of those members
  // adds one command, and no command repeats across the plugins.
  EXPECT_EQ(core.allowed_commands.size(), 8u + 4 + 5 + 22 + 8 + 1 + 12 + 4 + 28);
}

// Keys take the "plugin:fs|" prefix, and the two scope permissions of the default set appear as
// keys too.
TEST(ManifestExpansion, FsDefaultAllowsAppDirectoryReadsAndDeniesNothing) {
  const GrantTable fs = expand_one("fs:default");
  EXPECT_EQ(
      keys(fs.allowed_commands),
      (std::set<std::string>{"plugin:fs|mkdir", "plugin:fs|read_dir", "plugin:fs|read_file", "plugin:fs|read_text_file",
                             "plugin:fs|read_text_file_lines", "plugin:fs|read_text_file_lines_next",
                             "plugin:fs|exists", "plugin:fs|scope-app-index", "plugin:fs|scope-app-recursive"}));
  EXPECT_TRUE(fs.denied_commands.empty());
  EXPECT_TRUE(fs.command_scopes.empty());
  // No grant of fs:default carries a scope id, which matches command_scopes staying empty.
  for (const auto& [key, grants] : fs.allowed_commands) EXPECT_FALSE(grants.front().scope_id) << key;
}

// An allow can grant more commands than its deny takes away. allow-write-file grants write_file,
// open and write, while deny-write-file denies only write_file. dialog's ask and confirm both come
// down to message.
TEST(ManifestExpansion, UnevenPairsAndDialogAliases) {
  struct Case {
    std::string identifier;
    std::set<std::string> allowed;
    std::set<std::string> denied;
  };
  const std::vector<Case> cases = {
      {"fs:allow-read-text-file-lines", {"plugin:fs|read_text_file_lines", "plugin:fs|read_text_file_lines_next"}, {}},
      {"fs:deny-read-text-file-lines", {}, {"plugin:fs|read_text_file_lines"}},
      {"fs:allow-write-file", {"plugin:fs|write_file", "plugin:fs|open", "plugin:fs|write"}, {}},
      {"fs:deny-write-file", {}, {"plugin:fs|write_file"}},
      {"dialog:allow-ask", {"plugin:dialog|message"}, {}},
      {"dialog:allow-confirm", {"plugin:dialog|message"}, {}},
      {"dialog:deny-confirm", {}, {"plugin:dialog|message"}},
      {"fs:allow-read", {"plugin:fs|read"}, {}},
      {"fs:allow-read-file", {"plugin:fs|read_file"}, {}},
      {"fs:allow-home-read-recursive",
       {"plugin:fs|read_dir", "plugin:fs|read_file", "plugin:fs|read", "plugin:fs|open", "plugin:fs|read_text_file",
        "plugin:fs|read_text_file_lines", "plugin:fs|read_text_file_lines_next", "plugin:fs|seek", "plugin:fs|stat",
        "plugin:fs|lstat", "plugin:fs|fstat", "plugin:fs|exists", "plugin:fs|watch", "plugin:fs|unwatch"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.identifier);
    // Each case expands on its own, so no grant carries over from a previous identifier.
    const GrantTable t = expand_one(c.identifier);
    EXPECT_EQ(keys(t.allowed_commands), c.allowed);
    EXPECT_EQ(keys(t.denied_commands), c.denied);
  }
  // The home set's scope travels with its read commands.
  const GrantTable home = expand_one("fs:allow-home-read-recursive");
  // The home set yields one command scope, stored under id 1, holding the same two patterns as
  // scope-home-recursive.
  ASSERT_EQ(home.command_scopes.size(), 1u);
  EXPECT_EQ(home.command_scopes.at(1).allow, (std::vector<Json>{{{"path", "$HOME"}}, {{"path", "$HOME/**"}}}));
}

// Truncated names, extra suffixes, an unknown plugin, an empty permission name and a bare plugin
// key all make expansion fail.
TEST(ManifestExpansion, IdentifiersNeverMatchByPrefix) {
  Capability c;
  c.windows = {"main"};
  for (const char* id :
       {"fs:allow-rea", "fs:allow-read-fil", "core:window:allow", "fs:default-x", "nosuch:default", "fs:", "fs"}) {
    SCOPED_TRACE(id);
    // Reassigned each time, so every run holds only the one identifier under test.
    c.permissions = {{id, std::nullopt}};
    EXPECT_FALSE(expand_capability(make_manifest_table(), c).ok());
  }
}

}  // namespace
}  // namespace shell::permissions
