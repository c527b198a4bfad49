/*
 * Decides whether a downloaded release may be trusted by checking its signature against a public
 * key. Verification first decodes the key and the signature from Base64, then rebuilds the signed
 * text from the release's own fields and hands all three to OpenSSL. Nothing is shared between
 * calls, and the library objects are freed on each return path.
 */
#include "engine/online/update/update_signature.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <memory>
#include <optional>
#include <vector>

#include "base/text.hpp"

namespace zelvik {

namespace {

constexpr size_t kEd25519KeyBytes = 32;

// Standard Base64 with its padding; nothing for anything else. An empty text
// is no bytes.
std::optional<std::vector<unsigned char>> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  for (char c : text) {
    // The alphabet is checked here because EVP_DecodeBlock itself ignores blanks at the ends of
    // its input, which strict Base64 does not allow.
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                         c == '/' || c == '=';
    if (!allowed) return std::nullopt;
  }
  size_t padding = 0;
  while (padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  // Padding is at most two signs and only at the end, so "QQ==" passes while "Q===" and "Q=Q=" do
  // not.
  if (padding > 2 || text.substr(0, text.size() - padding).find('=') != std::string_view::npos) return std::nullopt;
  std::vector<unsigned char> bytes(text.size() / 4 * 3);
  if (text.empty()) return bytes;
  const int written = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                      static_cast<int>(text.size()));
  if (written < 0) return std::nullopt;
  // EVP_DecodeBlock counts padding as zero bytes. A 32-byte key is 44 characters with one "=",
  // which decodes to 33 bytes, less 1 is 32.
  bytes.resize(static_cast<size_t>(written) - padding);
  return bytes;
}

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

std::string update_signed_message(const ServerInfo& release, std::string_view label, const Platform& platform) {
  // The signer must build exactly this text: another field order or separator makes every
  // signature fail. Lower-casing lets a digest written in capitals still match.
  return fmt::format("{}|{}|{}|{}", label, release.version, update_platform_label(platform),
                     ascii_lower(release.sha256));
}

Status verify_update_signature(const ServerInfo& release, std::string_view public_key, std::string_view label,
                               const Platform& platform) {
  const auto key_bytes = decode_base64(trim_unicode(public_key));
  if (!key_bytes || key_bytes->size() != kEd25519KeyBytes) return fail("ключ обновлений в сборке повреждён");
  const auto signature = decode_base64(trim_unicode(release.signature));
  if (!signature) return fail("обновление без подписи или подпись повреждена");

  const auto message = update_signed_message(release, label, platform);
  const std::unique_ptr<EVP_PKEY, KeyFree> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key_bytes->data(), key_bytes->size()));
  const std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
  const bool verified =
      key && context && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
      EVP_DigestVerify(context.get(), signature->data(), signature->size(),
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  if (!verified) return fail("подпись обновления не сошлась — файл не от нас, установка отменена");
  return {};
}

}  // namespace zelvik
