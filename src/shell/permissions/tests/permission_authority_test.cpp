/*
 * Tests the main window's permission authority through decide_invoke and
 * PermissionAuthority::decide. The first test covers which commands the page may call, from which
 * window label and page, and the refusal message prefix and error kind of each refusal. Further
 * tests check the scope attached to fs reads and that a deny beats an allow of the same command.
 * The last test checks that label_pattern_match matches whole labels, with * and ? wildcards.
 */
#include "shell/permissions/permission_authority.h"

#include <gtest/gtest.h>

#include "shell/permissions/label_pattern.h"

namespace shell::permissions {
namespace {

// The main window on the app's own page; the other origins below change either the label or the
// page from this one.
const InvokeOrigin kMain{"main", "tavro://localhost/", true};

struct Case {
  std::string command;
  InvokeOrigin origin;
  bool allowed;
  std::string refusal;  // expected prefix of the refusal
  // Left as permission_denied except for unknown commands, which the cases below set to not_found.
  ErrorKind kind = ErrorKind::permission_denied;
};

TEST(PermissionAuthority, DecidesThePagesCalls) {
  auto authority = make_main_authority();
  // `other` keeps the page but changes the label; `remote` keeps the label but loads a remote page
  // with the last flag false.
  const InvokeOrigin other{"settings", "tavro://localhost/", true};
  const InvokeOrigin remote{"main", "https://example.com/", false};
  // A command missing from every manifest is not_found, while a known but ungranted one is
  // permission_denied. Both "plugin:fs" and "plugin:|open" count as not found.
  const std::vector<Case> cases = {
      {"plugin:window|minimize", kMain, true, ""},
      {"plugin:window|toggle_maximize", kMain, true, ""},
      {"plugin:window|close", kMain, true, ""},
      {"plugin:window|start_dragging", kMain, true, ""},
      {"plugin:window|internal_toggle_maximize", kMain, true, ""},
      {"plugin:event|listen", kMain, true, ""},
      {"plugin:event|unlisten", kMain, true, ""},
      {"plugin:dialog|open", kMain, true, ""},
      {"plugin:fs|read_file", kMain, true, ""},
      {"plugin:updater|check", kMain, true, ""},
      {"plugin:updater|download_and_install", kMain, true, ""},
      {"plugin:process|restart", kMain, true, ""},
      {"update_now_playing", kMain, true, ""},
      {"update_discord_presence", kMain, true, ""},
      {"plugin:opener|open_url", kMain, false, "plugin:opener|open_url not allowed by the permission set"},
      {"plugin:opener|open_path", kMain, false, "plugin:opener|open_path not allowed"},
      {"plugin:opener|reveal_item_in_dir", kMain, false, "plugin:opener|reveal_item_in_dir not allowed"},
      {"plugin:process|exit", kMain, false, "plugin:process|exit not allowed"},
      {"plugin:fs|write_file", kMain, false, "plugin:fs|write_file not allowed"},
      {"plugin:window|set_title", kMain, false, "plugin:window|set_title not allowed"},
      {"plugin:window|minimize", other, false,
       "plugin:window|minimize not allowed by the permission set for window \"settings\""},
      {"plugin:window|minimize", remote, false, "plugin:window|minimize not allowed"},
      {"update_now_playing", remote, false, "update_now_playing not allowed from page https://example.com/"},
      {"plugin:nosuch|thing", kMain, false, "command plugin:nosuch|thing not found", ErrorKind::not_found},
      {"plugin:fs|read_everything", kMain, false, "command plugin:fs|read_everything not found", ErrorKind::not_found},
      {"plugin:fs", kMain, false, "command plugin:fs not found", ErrorKind::not_found},
      {"plugin:|open", kMain, false, "command plugin:|open not found", ErrorKind::not_found},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " from " + c.origin.window_label + " " + c.origin.url);
    AuthorityDecision d = decide_invoke(*authority, c.command, c.origin);
    EXPECT_EQ(d.allowed, c.allowed);
    if (!c.allowed) {
      // rfind(prefix, 0) == 0 holds only when the message starts with the prefix, so only the
      // start of each message is pinned.
      EXPECT_EQ(d.refusal.message.rfind(c.refusal, 0), 0u) << d.refusal.message;
      EXPECT_EQ(d.refusal.kind, c.kind);
    }
  }
}

TEST(PermissionAuthority, AttachesTheCommandScopeThenThePluginsGlobalScope) {
  auto authority = make_main_authority();
  // read gets four allow patterns and no deny, while read_file comes back with both lists empty.
  AuthorityDecision read = authority->decide("fs", "read", kMain);
  ASSERT_TRUE(read.allowed);
  EXPECT_EQ(read.scope.allow, (std::vector<Json>{"C:/*", "D:/*", "C:\\**", "D:\\**"}));
  EXPECT_TRUE(read.scope.deny.empty());
  AuthorityDecision read_file = authority->decide("fs", "read_file", kMain);
  ASSERT_TRUE(read_file.allowed);
  EXPECT_TRUE(read_file.scope.allow.empty());
  EXPECT_TRUE(read_file.scope.deny.empty());
}

TEST(PermissionAuthority, DeniedBeatsAllowed) {
  GrantTable grants = make_main_grant_table();
  // Copies the allow grants of dialog open into the deny map, so the command stands in both maps
  // at once.
  grants.denied_commands["plugin:dialog|open"] = grants.allowed_commands.at("plugin:dialog|open");
  PermissionAuthority authority(make_manifest_table(), grants);
  AuthorityDecision d = authority.decide("dialog", "open", kMain);
  EXPECT_FALSE(d.allowed);
  EXPECT_EQ(d.refusal.kind, ErrorKind::permission_denied);
  // A deny reads "denied by", unlike the "not allowed by" of a command that no permission grants.
  EXPECT_EQ(d.refusal.message, "plugin:dialog|open denied by the permission set");
  // The deny is per command: save in the same plugin stays allowed.
  EXPECT_TRUE(authority.decide("dialog", "save", kMain).allowed);
}

// A pattern must cover the whole label: a shorter or longer label fails and an empty label never
// matches "main".
TEST(LabelPattern, MatchesWholeLabels) {
  EXPECT_TRUE(label_pattern_match("main", "main"));
  EXPECT_FALSE(label_pattern_match("main", "main2"));
  EXPECT_FALSE(label_pattern_match("main", "mai"));
  EXPECT_FALSE(label_pattern_match("main", ""));
  EXPECT_TRUE(label_pattern_match("*", "anything"));
  EXPECT_TRUE(label_pattern_match("ma*", "main"));
  EXPECT_TRUE(label_pattern_match("m?in", "main"));
  // "*x" needs a trailing x, so a wildcard does not make the match a substring search.
  EXPECT_FALSE(label_pattern_match("*x", "main"));
}

}  // namespace
}  // namespace shell::permissions
