#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zelvik {

inline constexpr size_t kGcmNonceSize = 12;
inline constexpr size_t kGcmTagSize = 16;

// HKDF (RFC 5869) over SHA-256: `length` bytes of output keying material, or
// nothing when the library refuses.
std::optional<std::string> hkdf_sha256(std::string_view salt, std::string_view input_key,
                                       std::string_view info, size_t length);

// AES-256-GCM with a 96-bit nonce and a 128-bit tag: the ciphertext followed
// by the tag, or nothing when the cipher refuses (a key or nonce of the wrong
// size, an input longer than 2^36 bytes).
std::optional<std::string> aes256_gcm_seal(std::string_view key, std::string_view nonce,
                                           std::string_view associated_data, std::string_view plaintext);

// The plaintext of ciphertext-and-tag, or nothing when the tag does not verify
// (another key, nonce or associated data, altered bytes) or the input is short.
std::optional<std::string> aes256_gcm_open(std::string_view key, std::string_view nonce,
                                           std::string_view associated_data, std::string_view sealed);

}  // namespace zelvik
