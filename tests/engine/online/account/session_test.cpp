#include "engine/online/account/session.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/core/fs/folders.hpp"
#include "engine/online/vault/vault.hpp"
#include "support/files/immutable_entry.hpp"
#include "support/files/temp_dir.hpp"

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
  // Only its owner reads it (Windows has no mode bits: its folder, the user's
  // own application data, keeps it private there).
#ifndef _WIN32
  EXPECT_EQ(std::filesystem::status(store()).permissions() & std::filesystem::perms::mask,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
#endif
  // Nothing of the token or the identity is readable on disk.
  EXPECT_EQ(read_file(store()).find("tok"), std::string::npos);
  EXPECT_EQ(read_file(store()).find("Steve"), std::string::npos);
}

TEST(SavedSession, AKeptTokenFollowsEverySignInAndSignOut) {
  IsolatedHome home;
  SavedToken saved;
  EXPECT_EQ(saved.current(), std::nullopt);
  // Tokens of one length, written in quick succession: only the file's
  // identity and times tell the stores apart.
  for (const char* token : {"token-a", "token-b", "token-c"}) {
    ASSERT_TRUE(save_session(token, kSteve));
    EXPECT_EQ(saved.current(), token);
    EXPECT_EQ(saved.current(), token);
  }
  ASSERT_TRUE(clear_session());
  EXPECT_EQ(saved.current(), std::nullopt);
  ASSERT_TRUE(save_session("token-d", kSteve));
  EXPECT_EQ(saved.current(), "token-d");
  // What is kept is the reading of an unchanged file: a damaged store is no
  // sign-in until it changes.
  write_file(store(), "x");
  EXPECT_EQ(saved.current(), std::nullopt);
  EXPECT_EQ(saved.current(), std::nullopt);
}

// The store rewritten in place (the same file) with bytes of the same length,
// in quick succession: only the fractions of its times tell them apart.
TEST(SavedSession, AKeptTokenFollowsASameSizeRewriteInPlace) {
  IsolatedHome home;
  ASSERT_TRUE(save_session("token-a", kSteve));
  const auto first = read_file(store());
  ASSERT_TRUE(save_session("token-b", kSteve));
  const auto second = read_file(store());
  ASSERT_EQ(first.size(), second.size());
  SavedToken saved;
  write_file(store(), first);
  EXPECT_EQ(saved.current(), "token-a");
  write_file(store(), second);
  EXPECT_EQ(saved.current(), "token-b");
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
  EXPECT_TRUE(clear_session());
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

// A sign-out that cannot rewrite the store must not leave the token there for
// the next start: a store of the sign-in alone goes whole; otherwise the
// failure is told, with the file to remove.
TEST(SavedSession, ASignOutTheStoreCannotTakeRemovesTheStoreOrSaysSo) {
  const auto busy = [](const std::filesystem::path&, const std::filesystem::path&) {
    return std::make_error_code(std::errc::device_or_resource_busy);
  };
  const std::string not_saved =
      "Выход не сохранён: вход не удалось убрать из файла {}{} — удали этот файл сам, иначе при "
      "следующем запуске вход вернётся.";
  struct Case {
    const char* name;
    bool other_item;
    bool removal_fails;
    std::string cause;  // empty: the sign-out went through
  };
  const Case cases[] = {
      {"the sign-in alone", false, false, ""},
      {"the sign-in alone, not removable either", false, true, "(Device or resource busy (os error 16))"},
      {"another secret beside it", true, false, "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IsolatedHome home;
    if (c.other_item) {
      VaultItems items;
      items["other"] = *seal_secret("other", "x");
      ASSERT_TRUE(save_vault(items));
    }
    ASSERT_TRUE(save_session("tok", kSteve));
    const std::string before = read_file(store());
    VaultStoreSeams seams = VaultStoreSeams::real();
    seams.write.rename = busy;
    seams.write.sleep = [](std::chrono::milliseconds) {};
    if (c.removal_fails) seams.remove = [](const std::filesystem::path&) { return std::make_error_code(std::errc::device_or_resource_busy); };

    const auto cleared = clear_session(seams);
    if (c.cause.empty()) {
      EXPECT_TRUE(cleared) << cleared.error();
      EXPECT_FALSE(std::filesystem::exists(store()));
      EXPECT_EQ(load_session(), std::nullopt);
    } else {
      ASSERT_FALSE(cleared);
      EXPECT_EQ(cleared.error(), fmt::format(fmt::runtime(not_saved), store().string(),
                                             c.cause == "-" ? "" : " " + c.cause));
      EXPECT_EQ(read_file(store()), before);
    }
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "secrets.bin.tmp"));
  }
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

#ifndef _WIN32
// A sign-out the disk refuses (the store can be neither rewritten nor
// removed) is a failure: the token is still there.
TEST(SavedSession, ASignOutThatLeavesTheTokenOnTheDiskIsAFailure) {
  IsolatedHome home;
  ASSERT_TRUE(save_session("tok", kSteve));
  {
    test::ImmutableEntry held(store());
    const auto removed = replace_session_if("tok", std::nullopt);
    EXPECT_FALSE(removed);
  }
  EXPECT_EQ(load_session(), (Session{"tok", kSteve}));
}
#endif

}  // namespace
}  // namespace zelvik
