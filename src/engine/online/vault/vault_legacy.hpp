#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "engine/online/vault/vault_file.hpp"

namespace zelvik {

inline constexpr size_t kMaskKeySize = 32;
// The salt byte of an item with an empty name in the older format.
inline constexpr char kLegacyEmptyNameSalt = 'z';

inline constexpr std::string_view kMigrationNotSavedLine =
    "[secrets] миграция хранилища не сохранена, маска оставлена: {}\n";

// Masks or unmasks (the same operation) an item's bytes of the older format:
// byte i XOR key[i mod 32] XOR ((salt[i mod s] + i) mod 256), the salt being
// the item's name (or kLegacyEmptyNameSalt for an empty name).
std::string legacy_mask(std::string_view bytes, std::string_view mask_key, std::string_view name);

// Converts an older-format store (name to masked hex text, with the mask key
// in secrets.key beside it) to sealed items, writes them as the current store
// and then deletes secrets.key. An item that cannot be unmasked or sealed is
// dropped. When the store cannot be written, a line goes to standard error and
// the old files stay; the converted items are the result either way.
VaultItems migrate_legacy_vault(const nlohmann::json::object_t& legacy);

}  // namespace zelvik
