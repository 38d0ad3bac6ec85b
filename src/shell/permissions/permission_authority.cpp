#include "shell/permissions/permission_authority.h"

namespace shell::permissions {
namespace {

class RefuseAll final : public CommandAuthority {
 public:
  AuthorityDecision decide(std::string_view, std::string_view, const InvokeOrigin&) const override {
    return {false, "not allowed by the permission set", {}};
  }
};

}  // namespace

std::unique_ptr<CommandAuthority> make_main_authority() { return std::make_unique<RefuseAll>(); }

}  // namespace shell::permissions
