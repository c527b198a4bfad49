/*
 * Signs test releases with an Ed25519 key that OpenSSL makes in memory. signed_release() gets the
 * message from update_signed_message() and has sign() turn it into a Base64 signature, while
 * public_text() gives the matching public half in the same encoding.
 */
#include "support/services/release_signing.hpp"

#include <fmt/format.h>

#include "engine/online/update/update_signature.hpp"

namespace zelvik::test {

std::string base64(const unsigned char* bytes, size_t size) {
  // Four characters for every started group of three bytes, plus the zero byte EVP_EncodeBlock()
  // writes: 32 bytes need 44 + 1. The returned length leaves that byte out, so the resize drops
  // it.
  std::string text(4 * ((size + 2) / 3) + 1, '\0');
  text.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes,
                                                  static_cast<int>(size))));
  return text;
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[32];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned i = 0; i < size; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

TestKey::TestKey() {
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                      EVP_PKEY_CTX_free);
  EVP_PKEY* key = nullptr;
  EVP_PKEY_keygen_init(context.get());
  EVP_PKEY_keygen(context.get(), &key);
  key_.reset(key);
}

std::string TestKey::public_text() const {
  unsigned char raw[32];
  size_t size = sizeof raw;
  EVP_PKEY_get_raw_public_key(key_.get(), raw, &size);
  return base64(raw, size);
}

std::string TestKey::sign(std::string_view message) const {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // Ed25519 takes no separate digest, hence the null, and signs the whole message in one call.
  EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get());
  unsigned char signature[64];
  size_t size = sizeof signature;
  EVP_DigestSign(context.get(), signature, &size, reinterpret_cast<const unsigned char*>(message.data()),
                 message.size());
  return base64(signature, size);
}

ServerInfo TestKey::signed_release(ServerInfo release, std::string_view label, const Platform& platform) const {
  // `release` is the caller's copy, so the original stays unsigned.
  release.signature = sign(update_signed_message(release, label, platform));
  return release;
}

const TestKey& test_key() {
  // Made on the first call, once even when threads race for it.
  static const TestKey key;
  return key;
}

}  // namespace zelvik::test
