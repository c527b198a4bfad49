// Runs only inside tests/engine/online/vault/with_keyring.sh, which gives the
// test a private session bus with an unlocked gnome-keyring and one data
// folder shared by its two steps, each a process of its own.
#include <gtest/gtest.h>

#include <cstdio>

#include "engine/core/fs/folders.hpp"
#include "engine/online/account/session.hpp"
#include "engine/online/vault/vault_key.hpp"
#include "support/files/temp_dir.hpp"

namespace zelvik {
namespace {

const Account kSteve{7, "Steve", "0f2c-77"};

// `digits` lower-case hexadecimal digits and nothing else.
bool is_lower_hex(std::string_view text, size_t digits) {
  return text.size() == digits && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

bool keyring_given() { return std::getenv("ZELVIK_TEST_KEYRING") != nullptr; }

// What secret-tool, the keyring's own client, finds under the launcher's id.
std::string keyring_lookup(const std::string& id) {
  const std::string command = "secret-tool lookup application ru.zelvikrp.launcher id " + id;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string out;
  char buffer[256];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

TEST(SecretServiceVault, KeepsTheKeyInTheKeyringAndOnlyItsIdOnDisk) {
  if (!keyring_given()) GTEST_SKIP() << "runs under with_keyring.sh only";
  testing::internal::CaptureStderr();
  ASSERT_TRUE(save_session("tok", kSteve));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the per-process key was used";

  const auto key_file = data_dir() / "vault.key";
  const auto id = test::read_file(key_file);
  EXPECT_TRUE(is_lower_hex(id, 32)) << id;
  EXPECT_EQ(std::filesystem::status(key_file).permissions() & std::filesystem::perms::mask,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const auto key = keyring_lookup(id);
  EXPECT_EQ(key, vault_key_file());
  ASSERT_EQ(key.size(), 32u);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(data_dir())) {
    if (!entry.is_regular_file()) continue;
    EXPECT_EQ(test::read_file(entry.path()).find(key), std::string::npos) << entry.path();
  }
}

TEST(SecretServiceVault, ASecondProcessReadsTheSessionBack) {
  if (!keyring_given()) GTEST_SKIP() << "runs under with_keyring.sh only";
  testing::internal::CaptureStderr();
  EXPECT_EQ(load_session(), (Session{"tok", kSteve}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace zelvik
