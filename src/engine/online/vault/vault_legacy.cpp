/*
 * Moves an older masked store into the sealed format. Each item goes from hex to masked bytes,
 * through legacy_mask to text, and then to seal_secret; save_vault writes the collected result,
 * which the caller also receives.
 */
#include "engine/online/vault/vault_legacy.hpp"

#include <fmt/format.h>

#include <cstdio>

#include "base/text.hpp"
#include "base/utf8_path.hpp"
#include "engine/core/fs/folders.hpp"
#include "engine/core/fs/whole_file.hpp"
#include "engine/online/vault/hex.hpp"
#include "engine/online/vault/vault.hpp"
#include "platform/file_system.hpp"

namespace zelvik {

std::string legacy_mask(std::string_view bytes, std::string_view mask_key, std::string_view name) {
  const std::string_view salt = name.empty() ? std::string_view(&kLegacyEmptyNameSalt, 1) : name;
  std::string out(bytes);
  for (size_t i = 0; i < out.size(); ++i) {
    const auto salt_byte = static_cast<unsigned char>(salt[i % salt.size()]);
    // With the name "ab" and i = 200 the salt byte is 'a' (97), and 297 mod 256 gives 41.
    const auto mix = static_cast<unsigned char>((salt_byte + i) % 256);
    out[i] = static_cast<char>(static_cast<unsigned char>(out[i]) ^
                               static_cast<unsigned char>(mask_key[i % kMaskKeySize]) ^ mix);
  }
  return out;
}

VaultItems migrate_legacy_vault(const nlohmann::json::object_t& legacy) {
  const auto folder = data_dir();
  const auto mask_key_path = folder / utf8_path(kMaskKeyFileName);
  const auto mask_key = read_whole_file(mask_key_path);
  const bool key_usable = mask_key && *mask_key && (*mask_key)->size() == kMaskKeySize;

  VaultItems items;
  for (const auto& [name, value] : legacy) {
    // Must come before the unmasking below, which dereferences mask_key and reads 32 bytes of it.
    if (!key_usable || !value.is_string()) continue;
    const auto masked = hex_decode(value.get_ref<const std::string&>());
    if (!masked) continue;
    const std::string text = legacy_mask(*masked, **mask_key, name);
    if (!is_valid_utf8(text)) continue;
    if (auto sealed = seal_secret(name, text)) items[name] = std::move(*sealed);
  }

  // The mask key goes only after the save succeeds; removed earlier, a failed save would leave the
  // old items unreadable.
  if (auto saved = save_vault(items)) {
    (void)platform::remove_file(mask_key_path);
  } else {
    const auto line = fmt::format(fmt::runtime(kMigrationNotSavedLine), saved.error());
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
  return items;
}

}  // namespace zelvik
