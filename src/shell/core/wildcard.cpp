#include "shell/core/wildcard.h"

namespace shell {

namespace {

// Backtracking over the stars; patterns are compiled in and hold few of them.
bool match_from(std::string_view p, std::string_view s, const WildcardSyntax& syntax) {
  const bool components = syntax.separator != '\0';
  while (!p.empty()) {
    if (p.front() == '*') {
      std::size_t stars = 1;
      while (stars < p.size() && p[stars] == '*') ++stars;
      const bool across = !components || stars >= 2;
      std::string_view rest = p.substr(stars);
      // "a/**/b" also matches "a/b": the double star may take the separator after it.
      if (components && across && !rest.empty() && rest.front() == syntax.separator &&
          match_from(rest.substr(1), s, syntax))
        return true;
      for (std::size_t i = 0; i <= s.size(); ++i) {
        if (match_from(rest, s.substr(i), syntax)) return true;
        if (!across && i < s.size() && s[i] == syntax.separator) break;
      }
      return false;
    }
    if (s.empty()) return false;
    if (syntax.question_mark && p.front() == '?') {
      if (components && s.front() == syntax.separator) return false;
    } else if (p.front() != s.front()) {
      return false;
    }
    p.remove_prefix(1);
    s.remove_prefix(1);
  }
  return s.empty();
}

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view text, WildcardSyntax syntax) {
  return match_from(pattern, text, syntax);
}

}  // namespace shell
