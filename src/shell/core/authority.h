#pragma once
// Decides whether a page may call a plugin command, and which scope the call carries.

#include <string>
#include <string_view>

#include "shell/core/result.h"
#include "shell/ipc/invoke.h"

namespace shell {

struct AuthorityDecision {
  bool allowed = false;
  Error refusal{ErrorKind::permission_denied, ""};  // what the page's call is rejected with when not allowed
  CommandScope scope;                               // the command's scope followed by the plugin's global scope
};

class CommandAuthority {
 public:
  virtual ~CommandAuthority() = default;
  // `plugin` and `command` as in "plugin:<plugin>|<command>".
  virtual AuthorityDecision decide(std::string_view plugin, std::string_view command,
                                   const InvokeOrigin& origin) const = 0;
};

}  // namespace shell
