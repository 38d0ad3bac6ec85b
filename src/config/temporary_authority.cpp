/*
 * Decides which plugin commands a page may call until the real permission set is linked in. It
 * grants only the event plugin's listen, unlisten and emit, only from a local origin, and only in
 * window "main"; any other call is refused with the reason text.
 */
#include "config/temporary_authority.h"

namespace config {

namespace {
class TemporaryAuthority final : public shell::CommandAuthority {
 public:
  shell::AuthorityDecision decide(std::string_view plugin, std::string_view command,
                                  const shell::InvokeOrigin& origin) const override {
    shell::AuthorityDecision decision;
    const bool granted = plugin == "event" && (command == "listen" || command == "unlisten" || command == "emit");
    // A granted command from another window or a non-local origin is still refused; the decision's
    // scope stays empty.
    decision.allowed = granted && origin.local && origin.window_label == "main";
    if (!decision.allowed) {
      decision.refusal = "plugin:" + std::string(plugin) + "|" + std::string(command) +
                         " not allowed by the permission set of window " + origin.window_label;
    }
    return decision;
  }
};
}  // namespace

std::unique_ptr<shell::CommandAuthority> make_temporary_authority() { return std::make_unique<TemporaryAuthority>(); }

}  // namespace config
