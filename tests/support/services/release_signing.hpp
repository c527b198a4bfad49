#pragma once
#include <openssl/evp.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "base/target_platform.hpp"
#include "engine/online/update/update_status.hpp"

namespace zelvik::test {

// The signing label of test releases: 27 characters, as the real one.
inline constexpr std::string_view kTestSigningLabel = "zelvik-rp-test-signing-lbl";

std::string base64(const unsigned char* bytes, size_t size);
// Lower-case hexadecimal SHA-256 of the bytes.
std::string sha256_hex(std::string_view bytes);

// An Ed25519 key pair made for this test run.
class TestKey {
 public:
  TestKey();
  // The public half as standard Base64, the form of the build setting.
  std::string public_text() const;
  std::string sign(std::string_view message) const;
  // The release signed as the release process signs it.
  ServerInfo signed_release(ServerInfo release, std::string_view label = kTestSigningLabel,
                            const Platform& platform = host_platform()) const;

 private:
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, EVP_PKEY_free};
};

// One key for the whole test program.
const TestKey& test_key();

}  // namespace zelvik::test
