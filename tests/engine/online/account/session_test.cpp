#include "engine/online/account/session.hpp"

#include <gtest/gtest.h>

#include "engine/core/fs/folders.hpp"
#include "engine/online/vault/vault.hpp"
#include "support/temp_dir.hpp"

namespace zelvik {
namespace {

using test::IsolatedHome;
using test::read_file;
using test::write_file;

const Account kSteve{7, "Steve", "0f2c"};

std::filesystem::path store() { return data_dir() / "secrets.bin"; }

TEST(SavedSession, RoundTripsAndKeepsOtherItems) {
  IsolatedHome home;
  VaultItems items;
  items["other"] = *seal_secret("other", "x");
  ASSERT_TRUE(save_vault(items));

  ASSERT_TRUE(save_session("tok", kSteve));
  EXPECT_EQ(load_session(), (Session{"tok", kSteve}));
  const auto on_disk = nlohmann::json::parse(read_file(store()));
  EXPECT_EQ(on_disk["items"].size(), 2u);
  EXPECT_EQ(on_disk["items"]["other"], items["other"]);
  EXPECT_EQ(std::filesystem::status(store()).permissions() & std::filesystem::perms::mask,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // Nothing of the token or the identity is readable on disk.
  EXPECT_EQ(read_file(store()).find("tok"), std::string::npos);
  EXPECT_EQ(read_file(store()).find("Steve"), std::string::npos);
}

TEST(SavedSession, ACorruptStoreRefusesTheSaveAndStaysByteForByte) {
  IsolatedHome home;
  write_file(store(), "x");
  const auto saved = save_session("tok", kSteve);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(),
            "хранилище секретов повреждено или создано другой версией лаунчера — удали "
            "secrets.bin, чтобы войти заново");
  EXPECT_EQ(load_session(), std::nullopt);
  clear_session();
  EXPECT_EQ(read_file(store()), "x");
}

TEST(SavedSession, ClearWritesOnlyWhenThereWasASession) {
  IsolatedHome home;
  clear_session();
  EXPECT_FALSE(std::filesystem::exists(store()));

  VaultItems items;
  items["other"] = *seal_secret("other", "x");
  ASSERT_TRUE(save_vault(items));
  ASSERT_TRUE(save_session("tok", kSteve));
  clear_session();
  EXPECT_EQ(load_session(), std::nullopt);
  const auto on_disk = nlohmann::json::parse(read_file(store()));
  EXPECT_EQ(on_disk["items"], nlohmann::json(items));
}

TEST(SavedSession, AnItemThatDoesNotOpenOrReadIsNoSession) {
  IsolatedHome home;
  ASSERT_TRUE(save_session("tok", kSteve));
  auto on_disk = nlohmann::json::parse(read_file(store()));

  // The same sealed content under another name does not open.
  auto renamed = on_disk;
  renamed["items"]["zelvik:other"] = renamed["items"]["zelvik:session"];
  renamed["items"].erase("zelvik:session");
  write_file(store(), renamed.dump());
  EXPECT_EQ(load_session(), std::nullopt);

  // A sealed plaintext that opens but lacks the account is no session either.
  auto partial = on_disk;
  partial["items"]["zelvik:session"] = *seal_secret("zelvik:session", R"({"token":"tok"})");
  write_file(store(), partial.dump());
  EXPECT_EQ(load_session(), std::nullopt);
  // And the next save replaces it.
  ASSERT_TRUE(save_session("new", kSteve));
  EXPECT_EQ(load_session()->token, "new");
}

TEST(SavedSession, ReplacesOnlyWhileTheTokenIsTheOneExpected) {
  IsolatedHome home;
  const Session refreshed{"tok", {7, "Steve2", "0f2c"}};
  EXPECT_EQ(replace_session_if("tok", refreshed), false) << "nothing saved: nothing to refresh";
  EXPECT_FALSE(std::filesystem::exists(store()));

  ASSERT_TRUE(save_session("tok", kSteve));
  EXPECT_EQ(replace_session_if("old", refreshed), false);
  EXPECT_EQ(load_session(), (Session{"tok", kSteve}));
  EXPECT_EQ(replace_session_if("old", std::nullopt), false);
  EXPECT_EQ(load_session(), (Session{"tok", kSteve}));

  EXPECT_EQ(replace_session_if("tok", refreshed), true);
  EXPECT_EQ(load_session(), refreshed);
  EXPECT_EQ(replace_session_if("tok", std::nullopt), true);
  EXPECT_EQ(load_session(), std::nullopt);
}

}  // namespace
}  // namespace zelvik
