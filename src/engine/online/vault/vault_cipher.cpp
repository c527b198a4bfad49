/*
 * Wraps OpenSSL's key derivation and authenticated encryption behind functions that take byte
 * strings and return nothing on failure. Sealing and opening share one setup, which fixes the key
 * and nonce and feeds the associated data, and one loop that passes input to the library. The
 * library's order matters: cipher, nonce length, key and nonce, associated data, text, then the
 * tag.
 */
#include "engine/online/vault/vault_cipher.hpp"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <climits>
#include <memory>

namespace zelvik {

namespace {

constexpr size_t kAesKeySize = 32;
// The cipher's own bound on plaintext and associated data.
constexpr size_t kGcmInputLimit = size_t{1} << 36;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char* bytes_of(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

unsigned char* bytes_of(std::string& text) { return reinterpret_cast<unsigned char*>(text.data()); }

// Feeds `input` in pieces that fit the library's int lengths.
bool feed(EVP_CIPHER_CTX* ctx, bool encrypt, std::string_view input, unsigned char* out, size_t* written) {
  *written = 0;
  while (!input.empty()) {
    // A piece is at most 1073741823 bytes, so the length and the count written both fit an int. An
    // input of 3 GiB takes four calls, the last with 3 bytes.
    const int piece = static_cast<int>(std::min<size_t>(input.size(), INT_MAX / 2));
    int n = 0;
    // A null output pointer tells the library that the input is associated data: it is
    // authenticated but produces no text. The null is passed on as it is, with no offset added.
    const int ok = encrypt
                       ? EVP_EncryptUpdate(ctx, out ? out + *written : nullptr, &n, bytes_of(input), piece)
                       : EVP_DecryptUpdate(ctx, out ? out + *written : nullptr, &n, bytes_of(input), piece);
    if (ok != 1) return false;
    *written += static_cast<size_t>(n);
    input.remove_prefix(static_cast<size_t>(piece));
  }
  return true;
}

CipherContext start(bool encrypt, std::string_view key, std::string_view nonce,
                    std::string_view associated_data) {
  CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  // Sizes are checked here because the library takes the key and nonce as bare pointers and would
  // read past a shorter view.
  if (!ctx || key.size() != kAesKeySize || nonce.size() != kGcmNonceSize ||
      associated_data.size() > kGcmInputLimit) {
    return CipherContext(nullptr, EVP_CIPHER_CTX_free);
  }
  const auto init = encrypt ? EVP_EncryptInit_ex : EVP_DecryptInit_ex;
  // The first call only selects the cipher. The nonce length has to be set before the second call,
  // which reads the nonce with that length.
  if (init(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kGcmNonceSize), nullptr) != 1 ||
      init(ctx.get(), nullptr, nullptr, bytes_of(key), bytes_of(nonce)) != 1) {
    return CipherContext(nullptr, EVP_CIPHER_CTX_free);
  }
  size_t ignored = 0;
  // Associated data must go in before any text. Empty data makes no call at all and still
  // succeeds.
  if (!feed(ctx.get(), encrypt, associated_data, nullptr, &ignored)) {
    return CipherContext(nullptr, EVP_CIPHER_CTX_free);
  }
  return ctx;
}

}  // namespace

std::optional<std::string> hkdf_sha256(std::string_view salt, std::string_view input_key,
                                       std::string_view info, size_t length) {
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  if (!kdf) return std::nullopt;
  EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
  // The context keeps its own reference to the algorithm, so this one can be dropped at once,
  // before the check for a null context.
  EVP_KDF_free(kdf);
  if (!ctx) return std::nullopt;
  char digest[] = "SHA256";
  // The parameters point at the caller's memory without copying it, so the views and the digest
  // name must live until the derivation is done. The zero length makes the library measure the
  // name itself.
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(salt.data()), salt.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<char*>(input_key.data()),
                                        input_key.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info.data()), info.size()),
      OSSL_PARAM_construct_end(),
  };
  std::string out(length, '\0');
  const bool ok = EVP_KDF_derive(ctx, bytes_of(out), out.size(), params) == 1;
  EVP_KDF_CTX_free(ctx);
  if (!ok) return std::nullopt;
  return out;
}

std::optional<std::string> aes256_gcm_seal(std::string_view key, std::string_view nonce,
                                           std::string_view associated_data, std::string_view plaintext) {
  if (plaintext.size() > kGcmInputLimit) return std::nullopt;
  auto ctx = start(true, key, nonce, associated_data);
  if (!ctx) return std::nullopt;
  // GCM ciphertext is as long as the plaintext, so 5 bytes of text give 21 bytes with the tag.
  std::string sealed(plaintext.size() + kGcmTagSize, '\0');
  size_t written = 0;
  if (!feed(ctx.get(), true, plaintext, bytes_of(sealed), &written)) return std::nullopt;
  int tail = 0;
  if (EVP_EncryptFinal_ex(ctx.get(), bytes_of(sealed) + written, &tail) != 1) return std::nullopt;
  written += static_cast<size_t>(tail);
  // The tag exists only after the final step. It goes right after the ciphertext, where
  // aes256_gcm_open looks for it.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kGcmTagSize),
                          bytes_of(sealed) + written) != 1) {
    return std::nullopt;
  }
  sealed.resize(written + kGcmTagSize);
  return sealed;
}

std::optional<std::string> aes256_gcm_open(std::string_view key, std::string_view nonce,
                                           std::string_view associated_data, std::string_view sealed) {
  if (sealed.size() < kGcmTagSize) return std::nullopt;
  const std::string_view ciphertext = sealed.substr(0, sealed.size() - kGcmTagSize);
  // Copied because the control call takes a pointer to writable memory.
  std::string tag(sealed.substr(ciphertext.size()));
  auto ctx = start(false, key, nonce, associated_data);
  if (!ctx) return std::nullopt;
  std::string plaintext(ciphertext.size(), '\0');
  size_t written = 0;
  if (!feed(ctx.get(), false, ciphertext, bytes_of(plaintext), &written)) return std::nullopt;
  // The expected tag must be set before the final step, which does the comparison.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kGcmTagSize), tag.data()) != 1) {
    return std::nullopt;
  }
  // The library compares the tag in constant time.
  int tail = 0;
  // Until this succeeds the decrypted bytes are unverified, so on failure they are dropped and
  // never reach the caller.
  if (EVP_DecryptFinal_ex(ctx.get(), bytes_of(plaintext) + written, &tail) != 1) {
    return std::nullopt;
  }
  plaintext.resize(written + static_cast<size_t>(tail));
  return plaintext;
}

}  // namespace zelvik
