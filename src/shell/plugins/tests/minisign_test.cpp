/*
 * Tests signature checking with keys and signatures made by the real minisign tool. It covers the
 * configured key form, prehashed and legacy signatures in raw or base64 form, and the separate
 * error kinds and messages for tampered payloads, foreign keys, forged key ids, edited trusted
 * comments and input that is no signature at all. Each test gets a fresh temp directory with two
 * key pairs and a payload file.
 */
#include "shell/plugins/updater/minisign.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace shell::plugins::updater {
namespace {

using tavro_test::MinisignKeys;
using tavro_test::TempDir;

// Views the string's bytes without copying, so the span is valid only while s lives.
std::span<const std::uint8_t> as_bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

class MinisignTest : public ::testing::Test {
 protected:
  TempDir dir;
  MinisignKeys keys{dir, "release"};
  MinisignKeys other{dir, "other"};
  std::string payload = std::string("#!/bin/sh\necho new\n") + std::string(100000, 'x');
  std::filesystem::path file = dir / "payload";
  // Members are built in declaration order, so dir exists before both key pairs are generated in
  // it. SetUp then writes the payload that sign reads back from disk.
  void SetUp() override { tavro_test::write_file(file, payload); }
  MinisignPublicKey key() { return parse_public_key(keys.config_pubkey()).value(); }
};

TEST_F(MinisignTest, ConfiguredKeyFormIsBase64OfTheWholeKeyFile) {
  // No padding, and the tool's two lines decode back out of it.
  EXPECT_EQ(keys.config_pubkey().find('='), std::string::npos);
  EXPECT_EQ(decode_base64(keys.config_pubkey()).value(), tavro_test::read_file(keys.pub));
  ASSERT_TRUE(parse_public_key(keys.config_pubkey()).ok());
  // The bare key line names the same key.
  std::string line = tavro_test::read_file(keys.pub).substr(tavro_test::read_file(keys.pub).find('\n') + 1, 56);
  EXPECT_EQ(parse_public_key(line).value().key, key().key);
}

TEST_F(MinisignTest, AcceptsPrehashedAndLegacySignatures) {
  for (bool legacy : {false, true}) {
    std::string sig = keys.sign(file, legacy);
    // The signature line's prefix differs between the two kinds, which shows that the loop really
    // covers a legacy and a prehashed signature.
    EXPECT_NE(sig.find(legacy ? "\nRW" : "\nRU"), std::string::npos) << sig;
    EXPECT_TRUE(verify_minisign(key(), sig, as_bytes(payload)).ok()) << legacy;
    // The feed may carry the file base64-encoded.
    EXPECT_TRUE(verify_minisign(key(), tavro_test::base64(sig), as_bytes(payload)).ok());
  }
}

TEST_F(MinisignTest, RefusesTamperingAndOtherKeys) {
  std::string sig = keys.sign(file);
  std::string tampered = payload;
  // Flipping the low bit of one payload byte leaves the signature untouched, so the failure must
  // come from the content check.
  tampered[5] ^= 1;
  auto r = verify_minisign(key(), sig, as_bytes(tampered));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ErrorKind::permission_denied);
  EXPECT_EQ(r.error().message, "the update's signature does not match its contents");

  std::string foreign = other.sign(file);
  r = verify_minisign(key(), foreign, as_bytes(payload));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ErrorKind::permission_denied);
  EXPECT_EQ(r.error().message, "the update was signed with another key");

  // Same key id but another key's bytes: the signature still must not verify.
  MinisignPublicKey forged = parse_public_key(other.config_pubkey()).value();
  forged.key_id = key().key_id;
  EXPECT_FALSE(verify_minisign(forged, sig, as_bytes(payload)).ok());

  // Editing the trusted comment breaks the global signature.
  std::string edited = sig;
  auto at = edited.find("trusted comment: tavro test");
  // 27 is the length of "trusted comment: tavro test" (17 + 10), so only the case of the last word
  // changes.
  edited.replace(at, 27, "trusted comment: tavro TEST");
  r = verify_minisign(key(), edited, as_bytes(payload));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ErrorKind::permission_denied);
  EXPECT_EQ(r.error().message, "the update signature's trusted comment does not verify");

  // What is no signature at all is malformed input, not a refused one.
  for (const char* malformed : {"", "garbage"}) {
    r = verify_minisign(key(), malformed, as_bytes(payload));
    ASSERT_FALSE(r.ok()) << malformed;
    EXPECT_EQ(r.error().kind, ErrorKind::invalid_argument) << malformed;
  }
}

TEST_F(MinisignTest, RefusesMalformedKeys) {
  for (const char* bad : {"", "not base64!", "dW50cnVzdGVk", "RWQAAAA"})
    EXPECT_FALSE(parse_public_key(bad).ok()) << bad;
}

}  // namespace
}  // namespace shell::plugins::updater
