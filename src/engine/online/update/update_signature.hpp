#pragma once
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/target_platform.hpp"
#include "engine/online/update/update_status.hpp"

namespace zelvik {

// "{label}|{version}|{platform label}|{sha256 in lower case}": the bytes a
// release's signature covers. Version and digest are taken as the release
// carries them, untrimmed.
std::string update_signed_message(const ServerInfo& release, std::string_view label,
                                  const Platform& platform = host_platform());

// Checks the release's Ed25519 signature with the public key (standard Base64
// of 32 bytes) over update_signed_message, so a file whose version, platform
// or digest was changed after signing is refused.
Status verify_update_signature(const ServerInfo& release, std::string_view public_key,
                               std::string_view label, const Platform& platform = host_platform());

}  // namespace zelvik
