/*
 * Matches labels against patterns through the shared wildcard matcher, using the label wildcard
 * set.
 */
#include "shell/permissions/label_pattern.h"

#include "shell/core/wildcard.h"

namespace shell::permissions {

bool label_pattern_match(std::string_view pattern, std::string_view label) {
  return wildcard_match(pattern, label, kLabelWildcards);
}

}  // namespace shell::permissions
