/*
 * Checks key derivation, authenticated encryption and the hex helpers against published vectors
 * and deliberately damaged input. Vectors are kept as hex, turned into raw bytes for each call and
 * encoded again for comparison. The AES-GCM tests share one set of constants, and the refusal
 * tests change copies of it.
 */
#include "engine/online/vault/vault_cipher.hpp"

#include <gtest/gtest.h>

#include "engine/online/vault/hex.hpp"

namespace zelvik {
namespace {

// value() throws on malformed hex, so a mistyped vector fails its test instead of passing on as
// empty bytes.
std::string bytes(std::string_view hex) { return hex_decode(hex).value(); }

// The 42 bytes asked for are one full 32-byte SHA-256 block plus 10 bytes of a second, so cutting
// the last block is covered too.
TEST(VaultCipher, HkdfSha256KnownAnswer) {
  // RFC 5869, test case A.1.
  const auto okm = hkdf_sha256(bytes("000102030405060708090a0b0c"), std::string(22, '\x0b'),
                               bytes("f0f1f2f3f4f5f6f7f8f9"), 42);
  ASSERT_TRUE(okm);
  EXPECT_EQ(hex_encode(*okm),
            "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
}

// The GCM specification's test case 16: AES-256, 96-bit IV, associated data.
const std::string kKey = "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308";
const std::string kNonce = "cafebabefacedbaddecaf888";
const std::string kAad = "feedfacedeadbeeffeedfacedeadbeefabaddad2";
const std::string kPlain =
    "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6"
    "b525b16aedf5aa0de657ba637b39";
// 60 bytes of ciphertext, as long as the plaintext, followed by the 16-byte tag on the last line:
// 76 bytes in all. The nonce is not part of it, so opening needs it passed separately.
const std::string kSealed =
    "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b105682"
    "8838c5f61e6393ba7a0abcc9f662"
    "76fc6ece0f4e1768cddf8853bb2d551b";

TEST(VaultCipher, AesGcmKnownAnswerBothWays) {
  const auto sealed = aes256_gcm_seal(bytes(kKey), bytes(kNonce), bytes(kAad), bytes(kPlain));
  ASSERT_TRUE(sealed);
  EXPECT_EQ(hex_encode(*sealed), kSealed);
  const auto opened = aes256_gcm_open(bytes(kKey), bytes(kNonce), bytes(kAad), bytes(kSealed));
  ASSERT_TRUE(opened);
  EXPECT_EQ(hex_encode(*opened), kPlain);
}

TEST(VaultCipher, OpenRefusesAnythingAltered) {
  std::string flipped = bytes(kSealed);
  // Byte 5 lies in the ciphertext, while the last byte, changed below, belongs to the tag.
  flipped[5] ^= 0x01;
  std::string bad_tag = bytes(kSealed);
  bad_tag.back() ^= 0x80;
  // Each row spoils one argument and keeps the others valid, so a refusal can be traced to that
  // argument. The 15-byte input cannot even hold the 16-byte tag.
  const struct {
    const char* what;
    std::string key, nonce, aad, sealed;
  } cases[] = {
      {"ciphertext byte", bytes(kKey), bytes(kNonce), bytes(kAad), flipped},
      {"tag byte", bytes(kKey), bytes(kNonce), bytes(kAad), bad_tag},
      {"associated data", bytes(kKey), bytes(kNonce), "other", bytes(kSealed)},
      {"key", std::string(32, 'k'), bytes(kNonce), bytes(kAad), bytes(kSealed)},
      {"short nonce", bytes(kKey), bytes(kNonce).substr(1), bytes(kAad), bytes(kSealed)},
      {"shorter than a tag", bytes(kKey), bytes(kNonce), bytes(kAad), std::string(15, 'x')},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(aes256_gcm_open(c.key, c.nonce, c.aad, c.sealed)) << c.what;
  }
}

// The library would take a longer key or nonce by its first bytes: both
// lengths are checked, on the way in and out.
TEST(VaultCipher, KeysAndNoncesOfAnotherLengthAreRefused) {
  const std::string key = bytes(kKey);
  const std::string nonce = bytes(kNonce);
  const struct {
    const char* what;
    std::string key, nonce;
  } cases[] = {
      {"31-byte key", key.substr(0, 31), nonce},
      {"33-byte key", key + "k", nonce},
      {"11-byte nonce", key, nonce.substr(0, 11)},
      {"13-byte nonce", key, nonce + "n"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(aes256_gcm_seal(c.key, c.nonce, bytes(kAad), bytes(kPlain))) << c.what;
    // The sealed text is genuine, so the 33-byte key, whose first 32 bytes are the right ones,
    // would open it if the extra byte were ignored. The same goes for the 13-byte nonce.
    EXPECT_FALSE(aes256_gcm_open(c.key, c.nonce, bytes(kAad), bytes(kSealed))) << c.what;
  }
}

TEST(VaultHex, EncodesLowerCaseAndDecodesEitherCase) {
  // The explicit length 4 is needed because the literal holds a zero byte, where a plain C string
  // would end.
  EXPECT_EQ(hex_encode(std::string("\x0a\x0b\xff\x00", 4)), "0a0bff00");
  // Empty text decodes to an empty string, which is distinct from the nullopt of a failure. "abc"
  // has an odd digit count; "+1" has an even length, but a sign is not a digit.
  const struct {
    const char* text;
    std::optional<std::string> bytes;
  } cases[] = {
      {"0A0b", std::string("\x0a\x0b")},
      {"", std::string()},
      {"abc", std::nullopt},
      {"0g", std::nullopt},
      {"+1", std::nullopt},
      {"FF", std::string("\xff")},
  };
  for (const auto& c : cases) EXPECT_EQ(hex_decode(c.text), c.bytes) << c.text;
}

}  // namespace
}  // namespace zelvik
