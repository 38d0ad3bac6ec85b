#pragma once

#include <map>
#include <string>
#include <string_view>

namespace tavro::backend {

// %XX escapes (and the older %uXXXX, as UTF-8); an escape that is not one is kept as it stands.
// In a query, '+' is a space.
std::string decode_url(std::string_view text, bool plus_is_space);

using QueryPairs = std::multimap<std::string, std::string>;
// name=value pairs split on '&' and then at the first '='; empty pieces and names are skipped,
// and a pair repeated exactly counts once.
QueryPairs parse_query(std::string_view query);

}  // namespace tavro::backend
