#pragma once
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/online/vault/secure_random.hpp"
#include "engine/online/vault/vault_file.hpp"
#include "platform/key_protector.hpp"

namespace zelvik {

inline constexpr size_t kVaultKeySize = 32;
// The HKDF salt of the vault's AES key. Every secrets.bin ever written
// depends on it: it must never change.
inline constexpr std::string_view kVaultKdfSalt = "zelvik-launcher-vault-2";
inline constexpr std::string_view kVaultKdfInfo = "secrets";
inline constexpr std::string_view kVaultKeyFileName = "vault.key";

// The line written to standard error when the key could not be kept, so the
// saved sign-in will not open after the launcher restarts.
inline constexpr std::string_view kProcessKeyLine =
    "[secrets] ключ хранилища не удалось сохранить в хранилище ключей системы: вход будет "
    "забыт после перезапуска лаунчера\n";

// What making the vault key touches.
struct VaultKeySeams {
  const platform::KeyProtector* protector;
  RandomBytesFn random;
  std::function<void(std::string_view line)> warn;
  // Writes vault.key (write_whole_file).
  WriteFileFn write;

  static VaultKeySeams real();
};

// The 32 key bytes behind the blob in `key_file`, or nothing when the file
// cannot be read, the protector cannot open it, or it is not 32 bytes.
std::optional<std::string> unprotect_vault_key(const std::filesystem::path& key_file,
                                               const platform::KeyProtector& protector);

// The key kept in `key_file`, else a new random key that is protected and
// stored there (created new, mode 0600, flushed to the disk before it counts
// as kept; the loser of a race with another
// process reads the winner's key). When it cannot be kept, the new key serves
// this process only, an existing file is never overwritten, and one line goes
// to `warn`. The raw key never reaches the disk.
std::string load_or_make_vault_key(const std::filesystem::path& key_file,
                                   const VaultKeySeams& seams = VaultKeySeams::real());

// The AES key of the vault items: HKDF-SHA256 over the key bytes with the
// salt, info "secrets", 32 bytes.
std::string derive_vault_aes_key(std::string_view key_bytes, std::string_view salt = kVaultKdfSalt);

// The key of vault.key in the data folder and the AES key derived from it,
// each made once per process on first use.
const std::string& vault_key_file();
const std::string& vault_aes_key();

}  // namespace zelvik
