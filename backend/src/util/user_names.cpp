/*
 * Puts user names into Unicode normal form C, and for comparison also into lower case. The text is
 * converted from UTF-8 to ICU's UTF-16, run through ICU's NFC normaliser and root-locale lower
 * casing, then converted back. Each helper returns false on an ICU failure, and both public
 * functions then give back a copy of their input. Validity is checked first with is_valid_utf8, so
 * ICU only ever sees well-formed text.
 */
#include "util/user_names.h"

#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <vector>

#include "util/utf8.h"

namespace tavro::backend {
namespace {

bool to_utf16(std::string_view utf8, std::u16string& out) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  // The first call has no buffer and only measures: ICU reports the needed length together with
  // U_BUFFER_OVERFLOW_ERROR, which is expected here. The second call fills a buffer of exactly
  // that size.
  u_strFromUTF8(nullptr, 0, &length, utf8.data(), static_cast<int32_t>(utf8.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return false;
  out.assign(static_cast<size_t>(length), u'\0');
  status = U_ZERO_ERROR;
  u_strFromUTF8(out.data(), length, nullptr, utf8.data(), static_cast<int32_t>(utf8.size()), &status);
  return U_SUCCESS(status);
}

bool to_utf8(const std::u16string& utf16, std::string& out) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strToUTF8(nullptr, 0, &length, utf16.data(), static_cast<int32_t>(utf16.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return false;
  out.assign(static_cast<size_t>(length), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), length, nullptr, utf16.data(), static_cast<int32_t>(utf16.size()), &status);
  return U_SUCCESS(status);
}

bool normalise_nfc(std::u16string& text) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
  if (U_FAILURE(status)) return false;
  const auto size = static_cast<int32_t>(text.size());
  // Text that is already normalised is left untouched, which avoids building a copy.
  if (unorm2_isNormalized(nfc, text.data(), size, &status) && U_SUCCESS(status)) return true;
  status = U_ZERO_ERROR;
  const int32_t length = unorm2_normalize(nfc, text.data(), size, nullptr, 0, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return false;
  std::u16string out(static_cast<size_t>(length), u'\0');
  status = U_ZERO_ERROR;
  unorm2_normalize(nfc, text.data(), size, out.data(), length, &status);
  if (U_FAILURE(status)) return false;
  text = std::move(out);
  return true;
}

bool lower_case(std::u16string& text) {
  // "" is ICU's root locale: no language's special rules, as toLowerCase.
  UErrorCode status = U_ZERO_ERROR;
  const auto size = static_cast<int32_t>(text.size());
  // The same measure-then-fill pattern applies here, because lower casing can change the length of
  // the text.
  const int32_t length = u_strToLower(nullptr, 0, text.data(), size, "", &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return false;
  std::u16string out(static_cast<size_t>(length), u'\0');
  status = U_ZERO_ERROR;
  u_strToLower(out.data(), length, text.data(), size, "", &status);
  if (U_FAILURE(status)) return false;
  text = std::move(out);
  return true;
}

}  // namespace

std::string nfc(std::string_view utf8) {
  std::u16string text;
  std::string out;
  if (!is_valid_utf8(utf8) || !to_utf16(utf8, text) || !normalise_nfc(text) || !to_utf8(text, out)) {
    // A failed conversion also returns the input, so callers cannot tell it from text that was
    // already in NFC.
    return std::string(utf8);
  }
  return out;
}

std::string fold_user_name(std::string_view utf8) {
  std::u16string text;
  std::string out;
  // The second NFC pass puts back into composed form anything the lower-case mapping left outside
  // it, so equal names end up byte-identical.
  if (!is_valid_utf8(utf8) || !to_utf16(utf8, text) || !normalise_nfc(text) || !lower_case(text) ||
      !normalise_nfc(text) || !to_utf8(text, out)) {
    return std::string(utf8);
  }
  return out;
}

}  // namespace tavro::backend
