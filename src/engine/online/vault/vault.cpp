/*
 * Seals and opens single secrets and loads, saves or removes the store that holds them. Sealing
 * and opening work on one JSON item with the vault key and never touch the store file; loading
 * classifies the file and turns the result into items plus a flag that says whether saving is
 * allowed. A change is a load, an edit of the items and a save, with the caller holding the shared
 * lock throughout.
 */
#include "engine/online/vault/vault.hpp"

#include "base/text.hpp"
#include "base/utf8_path.hpp"
#include "engine/core/fs/folders.hpp"
#include "engine/online/vault/hex.hpp"
#include "engine/online/vault/secure_random.hpp"
#include "engine/online/vault/vault_cipher.hpp"
#include "engine/online/vault/vault_key.hpp"
#include "engine/online/vault/vault_legacy.hpp"
#include "platform/file_system.hpp"

namespace zelvik {

namespace {

std::optional<std::string> hex_member(const nlohmann::json& item, const char* name) {
  if (!item.is_object()) return std::nullopt;
  const auto member = item.find(name);
  if (member == item.end() || !member->is_string()) return std::nullopt;
  return hex_decode(member->get_ref<const std::string&>());
}

}  // namespace

// Loading and saving do not take this mutex in their own bodies, so the caller locks it around the
// whole sequence. It is not recursive: a thread that holds it must not lock it again.
std::mutex& vault_lock() {
  static std::mutex lock;
  return lock;
}

std::optional<nlohmann::json> seal_secret(std::string_view name, std::string_view plaintext) {
  // Each seal needs a fresh nonce, since repeating one under the same key breaks both the secrecy
  // and the authentication of GCM.
  const std::string nonce = secure_random_bytes(kGcmNonceSize);
  auto sealed = aes256_gcm_seal(vault_aes_key(), nonce, name, plaintext);
  if (!sealed) return std::nullopt;
  return nlohmann::json{{"c", hex_encode(*sealed)}, {"n", hex_encode(nonce)}};
}

std::optional<std::string> open_secret(std::string_view name, const nlohmann::json& item) {
  const auto nonce = hex_member(item, "n");
  if (!nonce || nonce->size() != kGcmNonceSize) return std::nullopt;
  const auto sealed = hex_member(item, "c");
  // A sealed text of exactly the tag's size is valid: it holds an empty secret.
  if (!sealed || sealed->size() < kGcmTagSize) return std::nullopt;
  auto plaintext = aes256_gcm_open(vault_aes_key(), *nonce, name, *sealed);
  if (!plaintext || !is_valid_utf8(*plaintext)) return std::nullopt;
  return plaintext;
}

Vault load_vault() {
  const auto folder = data_dir();
  // Anything the file system can report on counts, a folder of that name or
  // a link (even one that leads nowhere) too.
  const bool mask_key_present = platform::entry_status(folder / utf8_path(kMaskKeyFileName), false).has_value();
  auto load = parse_vault(folder / utf8_path(kVaultFileName), mask_key_present);
  switch (load.kind) {
    case VaultLoadKind::Empty:
      return {};
    case VaultLoadKind::Corrupt:
      // No items here does not mean an empty store. The caller must check writable before saving,
      // as save_vault does not look at it.
      return {.writable = false};
    case VaultLoadKind::Current:
      return {.items = std::move(load.items)};
    case VaultLoadKind::Legacy:
      return {.items = migrate_legacy_vault(load.legacy)};
  }
  return {.writable = false};
}

std::filesystem::path vault_file_path() { return data_dir() / utf8_path(kVaultFileName); }

VaultStoreSeams VaultStoreSeams::real() { return {.write = VaultFileSeams::real(), .remove = platform::remove_file}; }

Status save_vault(const VaultItems& items, const VaultStoreSeams& seams) {
  return write_vault_file(vault_file_path(), items, seams.write);
}

std::error_code remove_vault_file(const VaultStoreSeams& seams) {
  auto error = seams.remove(vault_file_path());
  // A missing file is already the wanted result.
  if (error == std::errc::no_such_file_or_directory) return {};
  return error;
}

}  // namespace zelvik
