/*
 * Pins the contract of the settings file: which JSON texts are accepted, what a refused one
 * yields, and the exact bytes and errors of a save. The tests that touch the disk first make an
 * IsolatedHome and then work in data_dir(), where they put or inspect the file that load_settings
 * and save_settings use. Loading gives no error to the caller, so a refusal shows only as the
 * complete defaults, while saving returns the system's error text. The remaining tests check the
 * key lookup and the JSON conversion without a file.
 */
#include "engine/core/settings/settings.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/utf8_path.hpp"
#include "engine/core/fs/folders.hpp"
#include "support/files/temp_dir.hpp"

namespace zelvik {
namespace {

using test::IsolatedHome;
using test::read_file;
using test::ScopedEnv;
using test::write_file;

// Fields other than ramMb keep their defaults, so comparing with this also proves that keys absent
// from the file are filled in.
Settings with_ram(uint32_t mb) {
  Settings s;
  s.ramMb = mb;
  return s;
}

TEST(LoadSettings, ReadsAllOrFallsBackToTheCompleteDefaults) {
  IsolatedHome home;
  const auto file = data_dir() / utf8_path(kSettingsFile);
  Settings custom;
  custom.ramMb = 6144;
  custom.sendReports = false;
  custom.streamerMode = true;
  custom.hideOnLaunch = false;
  custom.adminNoAutojoin = true;

  struct Case {
    const char* name;
    // nullopt leaves the file absent, while an empty string makes a file of zero bytes.
    std::optional<std::string> content;
    Settings expected;
  };
  const Settings defaults;
  // Many refused texts carry a good sendReports of false, which differs from the default true, so
  // a reader that kept the fields before the bad one would fail here. It matters most for
  // 4294967296: cut to 32 bits it becomes 0, the default ramMb, and only sendReports would give
  // the mistake away. The explicit length 24 in the NUL case counts 15 bytes of JSON, the NUL and
  // 8 bytes after it; without it the string would end at the NUL.
  const Case cases[] = {
      {"no file", std::nullopt, defaults},
      {"empty file", "", defaults},
      {"empty object", "{}", defaults},
      {"only ramMb", R"({"ramMb": 4096})", with_ram(4096)},
      {"unknown key skipped", R"({"ramMb": 4096, "theme": "dark"})", with_ram(4096)},
      {"unknown key with nested value", R"({"x": {"y": [1, null]}, "ramMb": 4096})", with_ram(4096)},
      {"key case matters", R"({"RamMb": 4096})", defaults},
      {"duplicate key", R"({"ramMb": 4096, "ramMb": 2048})", defaults},
      {"duplicate key after a good one", R"({"sendReports": false, "ramMb": 1, "ramMb": 1})", defaults},
      {"negative", R"({"sendReports": false, "ramMb": -1})", defaults},
      {"above 32 bits", R"({"sendReports": false, "ramMb": 4294967296})", defaults},
      {"largest 32-bit", R"({"ramMb": 4294967295})", with_ram(4294967295u)},
      {"fraction", R"({"sendReports": false, "ramMb": 1.5})", defaults},
      {"exponent form", R"({"sendReports": false, "ramMb": 4e3})", defaults},
      {"text number", R"({"sendReports": false, "ramMb": "4096"})", defaults},
      {"null flag", R"({"ramMb": 4096, "sendReports": null})", defaults},
      {"number as flag", R"({"ramMb": 4096, "sendReports": 0})", defaults},
      {"trailing character", R"({"ramMb": 4096} x)", defaults},
      {"trailing blank lines", "{\"ramMb\": 4096}\n\n  \r\n", with_ram(4096)},
      {"leading white space", " \t\r\n{\"ramMb\": 4096}", with_ram(4096)},
      {"byte-order mark", "\xEF\xBB\xBF{\"ramMb\": 4096}", defaults},
      {"not an object", "4096", defaults},
      {"array form", "[4096, false]",
       [] {
         // The array form fills fields by position and leaves the rest at their defaults, so two
         // elements set ramMb and sendReports. Eight elements are one more than there are fields,
         // and the whole array is refused.
         Settings s = with_ram(4096);
         s.sendReports = false;
         return s;
       }()},
      {"array of eight", "[0, true, false, true, false, false, false, false]", defaults},
      {"every field", settings_file_text(custom), custom},
      {"text after a NUL byte", std::string("{\"ramMb\": 4096}\0{garbage", 24), defaults},
      // The refusal's text once printed the value, recursing once per level.
      {"a value nested a million levels deep",
       R"({"sendReports": false, "ramMb": )" + std::string(1'000'000, '[') + std::string(1'000'000, ']') +
           "}",
       defaults},
  };
  for (const auto& c : cases) {
    // Clears the previous case's file, without which "no file" could read old content; removing a
    // missing file is no error.
    std::filesystem::remove(file);
    if (c.content) write_file(file, *c.content);
    EXPECT_EQ(load_settings(), c.expected) << c.name;
  }

  // The last case left a regular file here, and create_directories cannot make a folder over it.
  std::filesystem::remove(file);
  std::filesystem::create_directories(file);
  EXPECT_EQ(load_settings(), defaults) << "a folder in the file's place";
}

TEST(SettingsFieldIndex, NamesExactlyTheSevenKeysInOrder) {
  // Indexes count from zero in the order the saved file lists the keys, so the seventh key has
  // index 6.
  EXPECT_EQ(settings_field_index("ramMb"), 0u);
  EXPECT_EQ(settings_field_index("adminNoAutojoin"), 6u);
  EXPECT_EQ(settings_field_index("sendreports"), std::nullopt);
  EXPECT_EQ(settings_field_index("ramMb "), std::nullopt);
  EXPECT_EQ(settings_field_index(""), std::nullopt);
}

TEST(SettingsFromJson, NamesTheRecordWhenTheValueIsNotOne) {
  auto refused = settings_from_json(nlohmann::json("text"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().find("struct Settings"), std::string::npos) << refused.error();
}

TEST(SaveSettings, WritesTheExactNineLinesAndReadsBack) {
  IsolatedHome home;
  ASSERT_TRUE(save_settings(Settings{}).has_value());
  const auto file = data_dir() / utf8_path(kSettingsFile);
  // Compares bytes, so key order, the two-space indent and the absence of a final newline are all
  // fixed.
  EXPECT_EQ(read_file(file),
            "{\n"
            "  \"ramMb\": 0,\n"
            "  \"sendReports\": true,\n"
            "  \"streamerMode\": false,\n"
            "  \"hideOnLaunch\": true,\n"
            "  \"adminSkipUpdates\": false,\n"
            "  \"adminSkipMods\": false,\n"
            "  \"adminNoAutojoin\": false\n"
            "}");

  // The second save goes over an existing file, with a number and flags changed in both
  // directions, true to false and false to true.
  Settings changed;
  changed.ramMb = 8192;
  changed.sendReports = false;
  changed.adminSkipMods = true;
  ASSERT_TRUE(save_settings(changed).has_value());
  EXPECT_EQ(load_settings(), changed);
  // Saved through a temporary file and a rename: nothing else stays behind.
  size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(data_dir())) {
    ++entries;
    EXPECT_EQ(entry.path().filename(), utf8_path(kSettingsFile));
  }
  // The loop's name check passes on an empty folder too; the count proves the settings file is
  // there.
  EXPECT_EQ(entries, 1u);
}

TEST(SaveSettings, ReportsTheSystemErrorAndTouchesNothingElse) {
  IsolatedHome home;
  {
    // The data folder cannot be created: a file stands where its parent should be.
    write_file(home.root() / "blocked", "x");
    // Lasts for this block only, so the data_dir() call after it no longer points below the
    // blocking file.
    ScopedEnv xdg("XDG_DATA_HOME", (home.root() / "blocked").string());
    auto saved = save_settings(Settings{});
    ASSERT_FALSE(saved.has_value());
    // On Linux, error 20 is ENOTDIR: a path component is not a folder.
    EXPECT_NE(saved.error().find("(os error 20)"), std::string::npos) << saved.error();
    EXPECT_EQ(read_file(home.root() / "blocked"), "x");
  }
  // The file cannot be replaced: a folder stands in its place.
  const auto file = data_dir() / utf8_path(kSettingsFile);
  // This also creates the data folder itself, and the child keeps the blocking folder from being
  // empty, so a plain remove could not clear it away.
  std::filesystem::create_directories(file / "inside");
  auto saved = save_settings(Settings{});
  ASSERT_FALSE(saved.has_value());
  // The system's text alone, not the writer's wording about its temporary file.
  EXPECT_EQ(saved.error(), "Is a directory (os error 21)");
  size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(data_dir())) {
    ++entries;
    (void)entry;
  }
  // The one entry is the blocking folder; a leftover temporary file would make it two.
  EXPECT_EQ(entries, 1u) << "no temporary file is left behind";
}

}  // namespace
}  // namespace zelvik
