/*
 * Parses minisign public keys and signature files and checks the signatures with libsodium. Keys
 * and signatures arrive either as the file text or as base64 of that text; both are normalised to
 * lines before fixed byte offsets are read. verify_minisign checks the key id, then the signature
 * over the payload, then the global signature over the signature bytes plus the trusted comment.
 * Only after all three does it return the comment text, which the update flow passes to
 * check_release_binding.
 */
#include "shell/plugins/updater/minisign.h"

#include <sodium.h>

#include <cstring>
#include <vector>

namespace shell::plugins::updater {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// Removes a trailing '\r' from each line, and a final newline adds no empty line: "a\r\nb\n" gives
// ["a", "b"].
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// The file form is recognised only when "untrusted comment: " starts the text.
bool looks_like_file(std::string_view text) { return text.substr(0, kUntrusted.size()) == kUntrusted; }

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
  std::string clean;
  for (char c : text)
    if (c != '\n' && c != '\r' && c != ' ' && c != '\t') clean.push_back(c);
  // Three output bytes per four input characters, plus slack, is always enough for the decoded
  // result.
  std::string out(clean.size() * 3 / 4 + 3, '\0');
  std::size_t len = 0;
  // Any '=' or a length that is a multiple of 4 selects padded decoding; otherwise unpadded is
  // used. For example, 58 characters without '=' decode as unpadded.
  int variant = clean.find('=') != std::string::npos || clean.size() % 4 == 0
                    ? sodium_base64_VARIANT_ORIGINAL
                    : sodium_base64_VARIANT_ORIGINAL_NO_PADDING;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), clean.data(), clean.size(), nullptr,
                        &len, nullptr, variant) != 0)
    return make_error(ErrorKind::invalid_argument, "invalid base64");
  out.resize(len);
  return out;
}

Result<MinisignPublicKey> parse_public_key(std::string_view text) {
  // sodium_init may be called repeatedly; it fails only with a negative result.
  if (sodium_init() < 0) return make_error(ErrorKind::internal, "the crypto library failed to start");
  std::string key_line(text);
  // Anything that is neither file text nor a 56-character bare key line is taken to be base64 of
  // the file text.
  if (!looks_like_file(text) && !(text.size() == 56 && text.substr(0, 2) == "RW")) {
    auto file = decode_base64(text);
    if (!file) return make_error(ErrorKind::invalid_argument, "the update public key is not valid base64");
    key_line = file.value();
  }
  if (looks_like_file(key_line)) {
    auto lines = lines_of(key_line);
    if (lines.size() < 2) return make_error(ErrorKind::invalid_argument, "the update public key file has no key line");
    key_line = std::string(lines[1]);
  }
  auto raw = decode_base64(key_line);
  // 42 bytes: a 2-byte algorithm tag, an 8-byte key id and a 32-byte key, read at offsets 2 and 10
  // below.
  if (!raw || raw.value().size() != 42 || raw.value().compare(0, 2, "Ed") != 0)
    return make_error(ErrorKind::invalid_argument, "the update public key is not a minisign Ed25519 public key");
  MinisignPublicKey key;
  std::memcpy(key.key_id.data(), raw.value().data() + 2, 8);
  std::memcpy(key.key.data(), raw.value().data() + 10, 32);
  return key;
}

Result<std::string> verify_minisign(const MinisignPublicKey& key, std::string_view signature,
                                    std::span<const std::uint8_t> message) {
  if (sodium_init() < 0) return make_error(ErrorKind::internal, "the crypto library failed to start");
  std::string file(signature);
  if (!looks_like_file(file)) {
    auto decoded = decode_base64(file);
    if (!decoded || !looks_like_file(decoded.value()))
      return make_error(ErrorKind::invalid_argument, "the update signature is not a minisign signature");
    file = decoded.value();
  }
  auto lines = lines_of(file);
  // Expected lines: the untrusted comment, the signature's base64, the trusted comment, then the
  // global signature's base64.
  if (lines.size() < 4 || lines[2].substr(0, kTrusted.size()) != kTrusted)
    return make_error(ErrorKind::invalid_argument, "the update signature is not a minisign signature");
  auto sig = decode_base64(lines[1]);
  // 74 bytes: a 2-byte algorithm tag, an 8-byte key id and a 64-byte signature starting at offset
  // 10.
  if (!sig || sig.value().size() != 74)
    return make_error(ErrorKind::invalid_argument, "the update signature is not a minisign signature");
  const std::string& s = sig.value();
  const bool prehashed = s.compare(0, 2, "ED") == 0;
  if (!prehashed && s.compare(0, 2, "Ed") != 0)
    return make_error(ErrorKind::unsupported, "the update signature uses an unknown algorithm");
  // A key id mismatch is reported before any signature is checked.
  if (std::memcmp(s.data() + 2, key.key_id.data(), 8) != 0)
    return make_error(ErrorKind::permission_denied, "the update was signed with another key");
  const auto* sig_bytes = reinterpret_cast<const unsigned char*>(s.data() + 10);

  int verified;
  if (prehashed) {
    // The hash is BLAKE2b at libsodium's maximum length of 64 bytes, and it is the hash that was
    // signed.
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, message.data(), message.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(sig_bytes, hash, sizeof hash, key.key.data());
  } else {
    verified = crypto_sign_verify_detached(sig_bytes, message.data(), message.size(), key.key.data());
  }
  if (verified != 0)
    return make_error(ErrorKind::permission_denied, "the update's signature does not match its contents");

  // The trusted comment is signed together with the signature itself.
  auto global = decode_base64(lines[3]);
  if (!global || global.value().size() != crypto_sign_BYTES)
    return make_error(ErrorKind::invalid_argument, "the update signature's trusted comment is not signed");
  // The global signature covers the 64 payload-signature bytes followed by the comment text
  // without its label.
  std::string signed_comment(s.data() + 10, 64);
  signed_comment.append(lines[2].substr(kTrusted.size()));
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global.value().data()),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()), signed_comment.size(),
                                  key.key.data()) != 0)
    return make_error(ErrorKind::permission_denied, "the update signature's trusted comment does not verify");
  // Reached only when both the payload signature and the global signature verify.
  return std::string(lines[2].substr(kTrusted.size()));
}

}  // namespace shell::plugins::updater
