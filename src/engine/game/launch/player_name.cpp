/*
 * Derives a permitted player name and a repeatable UUID from a name. The two functions do not call
 * each other, so the UUID follows the exact spelling passed in, filtered or not.
 */
#include "engine/game/launch/player_name.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <array>

namespace zelvik {

namespace {

bool is_name_char(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

constexpr size_t kMaxNameLength = 16;

}  // namespace

std::string sanitize_player_name(std::string_view name) {
  std::string kept;
  for (unsigned char c : name) {
    // Works on bytes, so each byte of a non-ASCII letter is dropped on its own.
    if (!is_name_char(c)) continue;
    kept.push_back(static_cast<char>(c));
    if (kept.size() == kMaxNameLength) break;
  }
  return kept.empty() ? std::string("Player") : kept;
}

std::string offline_player_uuid(std::string_view name) {
  const std::string seed = fmt::format("OfflinePlayer:{}", name);
  std::array<unsigned char, 16> digest{};
  unsigned int length = 0;
  EVP_Digest(seed.data(), seed.size(), digest.data(), &length, EVP_md5(), nullptr);
  // The high nibble becomes version 3 (0xAB turns into 0x3B), then byte 8 gets the variant bits 10
  // (0xFF turns into 0xBF).
  digest[6] = static_cast<unsigned char>((digest[6] & 0x0F) | 0x30);
  digest[8] = static_cast<unsigned char>((digest[8] & 0x3F) | 0x80);
  std::string hex;
  for (size_t i = 0; i < digest.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) hex.push_back('-');
    hex += fmt::format("{:02x}", digest[i]);
  }
  return hex;
}

}  // namespace zelvik
