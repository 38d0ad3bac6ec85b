#pragma once
// The one wildcard matcher behind window labels, URL scopes and path scopes.

#include <string_view>

namespace shell {

struct WildcardSyntax {
  // With a separator, "*" stays within one component and "**" crosses them; without one,
  // "*" is any run of characters.
  char separator = '\0';
  // Whether "?" is one character (never the separator) rather than itself.
  bool question_mark = false;
};

inline constexpr WildcardSyntax kLabelWildcards{'\0', true};
inline constexpr WildcardSyntax kUrlWildcards{'\0', false};
inline constexpr WildcardSyntax kPathGlob{'/', true};

bool wildcard_match(std::string_view pattern, std::string_view text, WildcardSyntax syntax);

}  // namespace shell
