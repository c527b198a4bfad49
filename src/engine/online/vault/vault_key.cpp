/*
 * Supplies the vault's key and the AES key derived from it. vault_aes_key asks vault_key_file,
 * which opens the stored blob if it can and otherwise makes a random key, protects it and writes
 * it out. A failure to protect or store the key leads to a key held in memory alone, while a
 * failed derivation throws.
 */
#include "engine/online/vault/vault_key.hpp"

#include <cstdio>
#include <mutex>

#include "base/panic.hpp"
#include "base/utf8_path.hpp"
#include "engine/core/fs/folders.hpp"
#include "engine/core/fs/whole_file.hpp"
#include "engine/online/vault/vault_cipher.hpp"
#include "platform/file_system.hpp"

namespace zelvik {

namespace {

void write_to_stderr(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

VaultKeySeams VaultKeySeams::real() {
  return {&platform::user_key_protector(), secure_random_bytes, write_to_stderr, VaultFileSeams::real().write};
}

std::optional<std::string> unprotect_vault_key(const std::filesystem::path& key_file,
                                               const platform::KeyProtector& protector) {
  auto blob = read_whole_file(key_file);
  if (!blob || !*blob) return std::nullopt;
  auto key = protector.unprotect(**blob);
  // A blob that opens to 31 bytes, say, counts as no key, just like an unreadable file.
  if (!key || key->size() != kVaultKeySize) return std::nullopt;
  return key;
}

std::string load_or_make_vault_key(const std::filesystem::path& key_file, const VaultKeySeams& seams) {
  if (auto key = unprotect_vault_key(key_file, *seams.protector)) return *key;

  std::string key = seams.random(kVaultKeySize);
  const auto blob = seams.protector->protect(key);
  if (!blob) {
    seams.warn(kProcessKeyLine);
    return key;
  }
  std::error_code error = platform::create_folders(key_file.parent_path());
  if (!error) {
    // create_new turns a file that appeared since the first read into an error, so a key already
    // in use is read below instead of being replaced.
    error = seams.write(key_file, *blob, FileWriteMode{.permissions = 0600, .create_new = true, .flush = true});
  }
  if (!error) return key;

  // Another thread or process may have stored its key first: use that one.
  seams.protector->discard(*blob);
  // A file that was there all along but does not open fails here again; this run then keeps its
  // own unsaved key.
  if (auto winner = unprotect_vault_key(key_file, *seams.protector)) return *winner;
  seams.warn(kProcessKeyLine);
  return key;
}

std::string derive_vault_aes_key(std::string_view key_bytes, std::string_view salt) {
  auto key = hkdf_sha256(salt, key_bytes, kVaultKdfInfo, 32);
  if (!key) throw Panic("HKDF-SHA256 is not available in the cryptographic library");
  return *key;
}

const std::string& vault_key_file() {
  static const std::string key = load_or_make_vault_key(data_dir() / utf8_path(kVaultKeyFileName));
  return key;
}

const std::string& vault_aes_key() {
  // A throw from the derivation leaves this unset, so the next call tries again.
  static const std::string key = derive_vault_aes_key(vault_key_file());
  return key;
}

}  // namespace zelvik
