#pragma once

#include <string>
#include <string_view>

namespace tavro::backend {

// User names compare in one form on every side: the page, this service and the hosted schema.
// The page builds the account's address with JavaScript's toLowerCase (Unicode's full,
// locale-independent mapping, final sigma included), so that rule is the one used here.

// NFC, letter case kept: the form a name is bound in.
std::string nfc(std::string_view utf8);
// NFC, then lower case, then NFC again: the form names are compared in. Text that is not UTF-8
// comes back unchanged.
std::string fold_user_name(std::string_view utf8);

}  // namespace tavro::backend
