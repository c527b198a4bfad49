#pragma once
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/result.hpp"
#include "engine/online/vault/vault_file.hpp"

namespace zelvik {

inline constexpr std::string_view kVaultFileName = "secrets.bin";
inline constexpr std::string_view kMaskKeyFileName = "secrets.key";

// The store as read: its items, and whether it may be written (false when the
// file on disk is Corrupt and must be left alone).
struct Vault {
  VaultItems items = {};
  bool writable = true;
};

// The one lock around every read-change-write of the vault in this process.
// Never held across a network request.
std::mutex& vault_lock();

// The item sealed under the name (the name is the associated data, so it
// opens under that name only): {"c": hex(ciphertext and tag), "n": hex(nonce)}.
// Nothing when the cipher refuses.
std::optional<nlohmann::json> seal_secret(std::string_view name, std::string_view plaintext);
// The text of a sealed item, or nothing when it is malformed, does not verify
// under this name and key, or is not UTF-8.
std::optional<std::string> open_secret(std::string_view name, const nlohmann::json& item);

// The store in the data folder; an older-format store is converted and
// written as it is read. Never fails: an unusable store has no items.
Vault load_vault();

// secrets.bin in the data folder.
std::filesystem::path vault_file_path();

// What writing and removing the store do to the disk; tests make them fail
// (they run as root, whom file modes do not stop).
struct VaultStoreSeams {
  VaultFileSeams write;
  std::function<std::error_code(const std::filesystem::path&)> remove;
  static VaultStoreSeams real();
};

// Writes secrets.bin in the data folder.
Status save_vault(const VaultItems& items, const VaultStoreSeams& seams = VaultStoreSeams::real());

// Removes secrets.bin from the data folder; a missing one is no failure.
std::error_code remove_vault_file(const VaultStoreSeams& seams = VaultStoreSeams::real());

}  // namespace zelvik
