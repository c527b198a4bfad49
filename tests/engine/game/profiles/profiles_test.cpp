/*
 * Checks the profile list file and the folder name derived from a profile id. Updating the server
 * profile loads the list, drops earlier entries of that name, puts the new one first and saves.
 * Loading accepts the whole list or nothing, so before writing, the update moves an unreadable
 * file aside, and it gives up if that move fails. Paths are asked for again inside each test,
 * after its IsolatedHome has been created.
 */
#include "engine/game/profiles/profiles.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include "base/utf8_path.hpp"
#include "engine/core/fs/folders.hpp"
#include "engine/game/profiles/profile_dir.hpp"
#include "support/files/temp_dir.hpp"

namespace zelvik {
namespace {

using test::IsolatedHome;
using test::read_file;
using test::write_file;

std::filesystem::path profiles_path() { return data_dir() / "profiles.json"; }

Profile server_profile(std::string version, std::optional<std::string> loader_version) {
  // The values follow the order of the file's keys: name, version, fabric, loader, loader_version,
  // icon.
  return {"zelvik-rp", std::move(version), true, "fabric", std::move(loader_version), std::nullopt};
}

TEST(UpsertServerProfile, WithoutAFileWritesTheServerProfileExactly) {
  IsolatedHome home;
  ASSERT_TRUE(upsert_server_profile("1.21.4", "0.16.10"));
  // The exact text matters: keys keep this fixed order instead of being sorted, absent values are
  // written as null, and there is no final line break.
  EXPECT_EQ(read_file(profiles_path()),
            "[\n"
            "  {\n"
            "    \"name\": \"zelvik-rp\",\n"
            "    \"version\": \"1.21.4\",\n"
            "    \"fabric\": true,\n"
            "    \"loader\": \"fabric\",\n"
            "    \"loader_version\": \"0.16.10\",\n"
            "    \"icon\": null\n"
            "  }\n"
            "]");
}

TEST(UpsertServerProfile, PutsTheServerFirstDropsOldCopiesAndKeepsTheOthersInOrder) {
  IsolatedHome home;
  // A carries a key of its own; B is in the six-value array form with nulls.
  write_file(profiles_path(), R"([
    {"name": "A", "version": "1.20.1", "fabric": false, "custom": [1, 2], "icon": "star"},
    {"name": "zelvik-rp", "version": "1.19", "fabric": true, "loader": "fabric"},
    ["B", "1.21.1", true, "quilt", null, null],
    {"name": "zelvik-rp", "version": "1.18", "fabric": false}
  ])");
  ASSERT_TRUE(upsert_server_profile("1.21.4", std::nullopt));

  // Four entries become three: both old server entries go, the new one takes the front although A
  // stood there, and A and B keep their order. A's missing loader and B's nulls both read as no
  // value.
  const std::vector<Profile> expected{
      server_profile("1.21.4", std::nullopt),
      {"A", "1.20.1", false, std::nullopt, std::nullopt, "star"},
      {"B", "1.21.1", true, "quilt", std::nullopt, std::nullopt},
  };
  EXPECT_EQ(load_profiles(), expected);
  const auto text = read_file(profiles_path());
  EXPECT_EQ(text.find("custom"), std::string::npos) << "keys beyond the six are dropped";
  EXPECT_NE(text.find("\"loader_version\": null"), std::string::npos);
  EXPECT_FALSE(text.ends_with("\n"));
}

TEST(SaveProfiles, EmptyListIsAnEmptyArray) {
  IsolatedHome home;
  ASSERT_TRUE(save_profiles({}));
  EXPECT_EQ(read_file(profiles_path()), "[]");
  EXPECT_TRUE(load_profiles().empty());
}

// Every flaw makes the whole list read as empty; the next upsert keeps the
// unreadable file beside the new one instead of writing over it.
TEST(LoadProfiles, AnyFlawReadsAsEmptyAndUpsertKeepsTheFileAside) {
  IsolatedHome home;
  // A valid profile that most cases place in front of the flaw. It shows that the readable part of
  // a damaged list is not returned by itself.
  const std::string good = R"({"name": "A", "version": "1", "fabric": true})";
  struct Case {
    const char* name;
    std::string content;
  };
  // Besides syntax errors the cases cover content that is valid JSON but not a valid list: a
  // required key missing, a value of the wrong type, or an array form with five values instead of
  // six. The NUL byte is added through a std::string of length 1, because a plain literal would
  // end at it and lose the text behind.
  const Case cases[] = {
      {"a profile without fabric", "[" + good + R"(, {"name": "B", "version": "1"}])"},
      {"byte-order mark", "\xEF\xBB\xBF[" + good + "]"},
      {"a key given twice", R"([{"name": "A", "name": "B", "version": "1", "fabric": true}])"},
      {"text after the array", "[" + good + "] x"},
      {"not JSON", "[{"},
      {"empty file", ""},
      {"top level an object", good},
      {"an element that is a number", "[" + good + ", 5]"},
      {"name of another type", R"([{"name": 1, "version": "1", "fabric": true}])"},
      {"fabric as text", R"([{"name": "A", "version": "1", "fabric": "true"}])"},
      {"loader of another type", R"([{"name": "A", "version": "1", "fabric": true, "loader": 2}])"},
      {"array form of five values", R"([["A", "1", true, null, null]])"},
      {"text after a NUL byte", "[" + good + "]" + std::string(1, '\0') + "x"},
      {"nested deeper than the limit",
       "[" + good + ", " + std::string(1000, '[') + std::string(1000, ']') + "]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Also removes the copy kept by the previous case. With that name still taken, the next copy
    // would get a number and the check below would look at the wrong file.
    std::filesystem::remove_all(data_dir());
    write_file(profiles_path(), c.content);
    EXPECT_TRUE(load_profiles().empty());

    ASSERT_TRUE(upsert_server_profile("1.21.4", "0.16.10"));
    EXPECT_EQ(read_file(data_dir() / "profiles.json.unreadable"), c.content);
    // Nothing is rescued from the unreadable file: the new list holds the server profile alone.
    EXPECT_EQ(load_profiles(), std::vector<Profile>{server_profile("1.21.4", "0.16.10")});
  }
}

TEST(UpsertServerProfile, SetsAsideOnlyWhatCannotBeRead) {
  IsolatedHome home;
  // A folder in the file's place cannot be read: it is moved aside whole.
  std::filesystem::create_directories(profiles_path());
  write_file(profiles_path() / "inside.txt", "mine");
  EXPECT_TRUE(load_profiles().empty());
  ASSERT_TRUE(upsert_server_profile("1.21.4", std::nullopt));
  EXPECT_EQ(read_file(data_dir() / "profiles.json.unreadable" / "inside.txt"), "mine");
  EXPECT_EQ(load_profiles(), std::vector<Profile>{server_profile("1.21.4", std::nullopt)});

  // A readable file, or none at all, stays where it is.
  for (bool with_file : {true, false}) {
    SCOPED_TRACE(with_file ? "a readable file" : "no file");
    // Clears the copy left by the folder case above, so its absence further down really speaks for
    // this run.
    std::filesystem::remove_all(data_dir());
    if (with_file) write_file(profiles_path(), R"([{"name": "A", "version": "1", "fabric": true}])");
    ASSERT_TRUE(upsert_server_profile("1.21.4", std::nullopt));
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "profiles.json.unreadable"));
    // Two entries when A was there to be kept, one when the list started out empty.
    EXPECT_EQ(load_profiles().size(), with_file ? 2u : 1u);
  }
}

TEST(LoadProfiles, TrailingWhiteSpaceAndAbsentOptionalKeysAreFine) {
  IsolatedHome home;
  // White space after the array is accepted, unlike other text, and the keys may come in any
  // order.
  write_file(profiles_path(), R"([{"version": "1", "fabric": true, "name": "A"}]  )"
                              "\n");
  const std::vector<Profile> expected{{"A", "1", true, std::nullopt, std::nullopt, std::nullopt}};
  EXPECT_EQ(load_profiles(), expected);
}

TEST(UpsertServerProfile, AnEarlierKeptCopyIsNeverReplaced) {
  IsolatedHome home;
  write_file(profiles_path(), "first");
  ASSERT_TRUE(upsert_server_profile("1.21.4", std::nullopt));
  // The first update left a valid list here, so it has to be spoiled again before a second copy is
  // made. That copy gets "-2" because the plain name is taken.
  write_file(profiles_path(), "second");
  ASSERT_TRUE(upsert_server_profile("1.21.4", std::nullopt));
  EXPECT_EQ(read_file(data_dir() / "profiles.json.unreadable"), "first");
  EXPECT_EQ(read_file(data_dir() / "profiles.json.unreadable-2"), "second");
}

TEST(UpsertServerProfile, WritesNothingWhenTheUnreadableFileCannotBeMoved) {
  IsolatedHome home;
  // Valid JSON, but the profile lacks version and fabric, so the list counts as unreadable and has
  // to be moved first.
  write_file(profiles_path(), "[{\"name\": \"mine\"}]");
  auto refuse = [](const std::filesystem::path&, const std::filesystem::path&) {
    return std::error_code(EBUSY, std::generic_category());
  };
  auto result = upsert_server_profile("1.21.4", std::nullopt, refuse);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Не удалось сохранить описание сборки: Перенос нечитаемого файла: "))
      << result.error();
  // The error code for a busy file adds a hint to close the game to the message.
  EXPECT_NE(result.error().find("закрой игру"), std::string::npos) << "busy hint";
  // The move comes before the write, so when it is refused the user's file is still in place,
  // unchanged.
  EXPECT_EQ(read_file(profiles_path()), "[{\"name\": \"mine\"}]");
}

TEST(SaveProfiles, FailuresNameTheFolderOrTheWrite) {
  IsolatedHome home;
  // The data folder's place is taken by a file.
  write_file(data_dir(), "not a folder");
  // Even an empty list needs the data folder, so this fails at the folder step, before any write
  // is tried.
  auto no_folder = save_profiles({});
  ASSERT_FALSE(no_folder);
  EXPECT_TRUE(no_folder.error().starts_with("Папка лаунчера: ")) << no_folder.error();

  std::filesystem::remove(data_dir());
  // A folder with content now stands where the file belongs, so the written file cannot take its
  // place. Saving reports this as an error; moving such a folder aside is done by
  // upsert_server_profile.
  std::filesystem::create_directories(profiles_path() / "occupied");
  auto no_write = save_profiles({});
  ASSERT_FALSE(no_write);
  EXPECT_TRUE(no_write.error().starts_with("Не удалось сохранить описание сборки: Запись файла: "))
      << no_write.error();
}

TEST(ProfileDir, KeepsLettersDigitsDashAndUnderscoreOnly) {
  IsolatedHome home;
  const auto profiles = game_dir() / "profiles";
  struct Case {
    const char* id;
    const char* folder;
  };
  // Letters and digits of any script stay, while dots, spaces, separators and invalid bytes are
  // dropped. "../x" thus shrinks to "x" and cannot lead out of the profiles folder, and an id with
  // nothing left becomes "default". Different ids can meet in one folder: "a/b\c:d" and "abcd"
  // both give "abcd".
  const Case cases[] = {
      {"zelvik-rp", "zelvik-rp"},
      {"../x", "x"},
      {"???", "default"},
      {"", "default"},
      {"Зельвик РП 1.20_β", "ЗельвикРП120_β"},
      {"a/b\\c:d", "abcd"},
      {"\xFF\xFEok", "ok"},
      {"٣二Ⅻ", "٣二Ⅻ"},  // Arabic-Indic digit, CJK letter, Roman numeral
  };
  for (const auto& c : cases) {
    EXPECT_EQ(profile_dir(c.id), profiles / utf8_path(c.folder)) << c.id;
  }
  EXPECT_FALSE(std::filesystem::exists(profiles)) << "computed, not created";

  // The game folder is looked up on each call: once this file names another root, the next
  // profile_dir call follows it.
  write_file(data_dir() / "game-root.txt", (home.root() / "games").string());
  EXPECT_EQ(profile_dir("zelvik-rp"), home.root() / "games" / "profiles" / "zelvik-rp");
}

}  // namespace
}  // namespace zelvik
