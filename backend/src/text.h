#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavro::backend {

// JSON string literal (with quotes). Invalid UTF-8 becomes U+FFFD so output is always valid JSON.
void append_json_string(std::string& out, std::string_view text);
std::string json_string(std::string_view text);

bool is_valid_utf8(std::string_view text);

// Unicode-aware lower case for UTF-8 text (simple case mapping, locale independent).
std::string utf8_lower(std::string_view text);

std::string_view trim_ascii_space(std::string_view text);

// "2024-05-01T12:34:56.123456Z" style UTC timestamps; fixed width, so they sort as text.
std::string iso_timestamp_utc(int64_t unix_micros, bool zulu);
int64_t now_unix_micros();
int64_t now_unix_seconds();

std::string random_uuid_v4();
std::string random_token(size_t bytes);  // base64url, unpadded
std::string base64url_encode(std::string_view bytes);
bool base64url_decode(std::string_view text, std::string& out);
std::string sha256_hex(std::string_view bytes);

}  // namespace tavro::backend
