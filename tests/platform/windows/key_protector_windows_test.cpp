#include <windows.h>
#include <dpapi.h>
#include <gtest/gtest.h>

#include "platform/key_protector.hpp"

namespace zelvik::platform {
namespace {

// A blob sealed by DPAPI for a key this user's protector does not hold: one
// made with extra entropy stands in for another user's blob, which only that
// user's master key opens.
std::string sealed_with_other_key(std::string_view secret) {
  DATA_BLOB in{static_cast<DWORD>(secret.size()), reinterpret_cast<BYTE*>(const_cast<char*>(secret.data()))};
  std::string other = "someone else's entropy";
  DATA_BLOB entropy{static_cast<DWORD>(other.size()), reinterpret_cast<BYTE*>(other.data())};
  DATA_BLOB out{};
  EXPECT_TRUE(CryptProtectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out));
  std::string blob(reinterpret_cast<const char*>(out.pbData), out.cbData);
  LocalFree(out.pbData);
  return blob;
}

TEST(WindowsKeyProtector, DpapiKeepsTheSecretInTheBlobAndGivesItBack) {
  const auto& protector = user_key_protector();
  const std::string secret("\x00\x01vault key\xff\x80", 14);
  const auto blob = protector.protect(secret);
  ASSERT_TRUE(blob.has_value());
  EXPECT_EQ(blob->find("vault key"), std::string::npos) << "the blob does not show the secret";
  EXPECT_EQ(protector.unprotect(*blob), secret);
  // The same secret sealed twice gives two blobs (fresh salt), both opening.
  const auto second = protector.protect(secret);
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(*second, *blob);
  EXPECT_EQ(protector.unprotect(*second), secret);
}

TEST(WindowsKeyProtector, RefusesABlobItCannotOpen) {
  const auto& protector = user_key_protector();
  EXPECT_EQ(protector.unprotect(sealed_with_other_key("vault key")), std::nullopt);
  auto blob = protector.protect("vault key").value();
  blob[blob.size() - 5] = static_cast<char>(blob[blob.size() - 5] ^ 0x40);
  EXPECT_EQ(protector.unprotect(blob), std::nullopt) << "a damaged blob";
  EXPECT_EQ(protector.unprotect(""), std::nullopt);
  EXPECT_EQ(protector.unprotect("not a blob at all"), std::nullopt);
}

}  // namespace
}  // namespace zelvik::platform
