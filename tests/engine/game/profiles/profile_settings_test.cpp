/*
 * Checks reading and patching of the small JSON settings file kept in each profile's folder.
 * Reading is lenient: a missing file, a broken one or a value of the wrong type gives defaults and
 * no error. Patching reads the file, lays the given keys over it and writes it back, after moving
 * an unreadable file aside. Each test creates its IsolatedHome before it asks for a path, because
 * the paths are computed anew on each call.
 */
#include "engine/game/profiles/profile_settings.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include "engine/game/profiles/profile_dir.hpp"
#include "support/files/temp_dir.hpp"

namespace zelvik {
namespace {

using nlohmann::json;
using test::IsolatedHome;
using test::read_file;
using test::write_file;

std::filesystem::path settings_file(std::string_view id = "main") {
  return profile_dir(id) / "zelvik-profile.json";
}

TEST(ProfileSettings, ReadsEachKeyLenientlyWithItsDefault) {
  IsolatedHome home;
  struct Case {
    const char* name;
    // No value means that the case runs without a file, which is different from a file with
    // unusable content.
    std::optional<std::string> content;
    bool auto_tune;
    uint32_t ram_mb;
    std::string gpu;
  };
  // A bad value costs just its own key, while a file that does not parse costs all three.
  // 4294971392 is 2^32 + 4096: cut to 32 bits it would pass for a plausible 4096, so it must be
  // refused and not truncated. 1e3 is a floating-point number to the JSON parser and is not taken
  // as an integer.
  const Case cases[] = {
      {"no file", std::nullopt, true, 0, "auto"},
      {"all three", R"({"autoTune": false, "ramMb": 3000, "gpu": "integrated"})", false, 3000, "integrated"},
      {"negative ram", R"({"ramMb": -5})", true, 0, "auto"},
      {"fractional ram", R"({"ramMb": 2.5})", true, 0, "auto"},
      {"ram with an exponent", R"({"ramMb": 1e3})", true, 0, "auto"},
      {"ram as text", R"({"ramMb": "3000"})", true, 0, "auto"},
      {"ram at the top of 32 bits", R"({"ramMb": 4294967295})", true, 4294967295u, "auto"},
      {"ram beyond 32 bits", R"({"ramMb": 4294971392})", true, 0, "auto"},
      {"autoTune as text", R"({"autoTune": "false"})", true, 0, "auto"},
      {"gpu of another type", R"({"gpu": 2})", true, 0, "auto"},
      {"any gpu text is kept", R"({"gpu": "Integrated"})", true, 0, "Integrated"},
      {"not an object", R"([{"ramMb": 3000}])", true, 0, "auto"},
      {"not JSON", R"({"ramMb": 3000)", true, 0, "auto"},
      {"text after the object", R"({"ramMb": 3000} x)", true, 0, "auto"},
      {"byte-order mark", "\xEF\xBB\xBF{\"ramMb\": 3000}", true, 0, "auto"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's file, which the "no file" case depends on; removing a file that
    // is not there is no error.
    std::filesystem::remove(settings_file());
    if (c.content) write_file(settings_file(), *c.content);
    const auto settings = load_profile_settings("main");
    EXPECT_EQ(settings.auto_tune, c.auto_tune);
    EXPECT_EQ(settings.ram_mb, c.ram_mb);
    EXPECT_EQ(settings.gpu, c.gpu);
    // The single-value readers must agree with the full load for each content.
    EXPECT_EQ(profile_auto_tune("main"), c.auto_tune);
    EXPECT_EQ(profile_ram_mb("main"), c.ram_mb);
  }
}

TEST(PatchProfileSettings, KeepsOtherKeysAndWritesThemInAscendingOrder) {
  IsolatedHome home;
  write_file(settings_file(), R"({"ramMb": 4096, "custom": "mine", "gpu": "discrete"})");
  patch_profile_settings("main", json{{"gpu", "integrated"}});
  EXPECT_EQ(read_file(settings_file()),
            "{\n  \"custom\": \"mine\",\n  \"gpu\": \"integrated\",\n  \"ramMb\": 4096\n}");
  EXPECT_EQ(load_profile_settings("main").gpu, "integrated");
}

TEST(PatchProfileSettings, CreatesTheProfileFolderAndFile) {
  IsolatedHome home;
  patch_profile_settings("новый", json{{"gpu", "integrated"}});
  // Only the patched key is written. Defaults for the other settings are not filled in.
  EXPECT_EQ(read_file(settings_file("новый")), "{\n  \"gpu\": \"integrated\"\n}");
}

TEST(PatchProfileSettings, KeepsAFileItCannotReadBesideTheNewOne) {
  IsolatedHome home;
  // An array, a cut-off object and an object with a repeated key. The last would normally parse
  // with one value silently lost, so it is treated as unreadable too.
  for (std::string content : {"[1, 2]", "{\"gpu\": ", "{\"a\": 1, \"a\": 2}"}) {
    SCOPED_TRACE(content);
    // Removes the copy kept in the previous round, so that each round finds the kept name free.
    std::filesystem::remove_all(profile_dir("main"));
    write_file(settings_file(), content);
    patch_profile_settings("main", json{{"gpu", "integrated"}});
    EXPECT_EQ(read_file(profile_dir("main") / "zelvik-profile.json.unreadable"), content);
    EXPECT_EQ(read_file(settings_file()), "{\n  \"gpu\": \"integrated\"\n}");
  }
}

// The caller learns when the patch did not reach the disk.
TEST(PatchProfileSettings, AnswersTheFailureThatKeptThePatchOffTheDisk) {
  IsolatedHome home;
  // Takes the place of the file move, both when setting an unreadable file aside and when putting
  // the new file in place. The start of the error text tells which of the two steps failed.
  auto refuse = [](const std::filesystem::path&, const std::filesystem::path&) {
    return std::error_code(ENOSPC, std::generic_category());
  };
  struct Case {
    const char* name;
    std::optional<std::string> content;
    std::string error_start;
  };
  const Case cases[] = {
      {"an unreadable file that cannot be kept aside stays", "{broken", "Перенос нечитаемого файла: "},
      {"a good file that cannot be replaced stays", R"({"gpu": "auto"})", "Запись файла: "},
      {"no file, and none can be written", std::nullopt, "Запись файла: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(profile_dir("main"));
    if (c.content) write_file(settings_file(), *c.content);
    const auto patched = patch_profile_settings("main", json{{"gpu", "integrated"}}, refuse);
    ASSERT_FALSE(patched);
    EXPECT_TRUE(patched.error().starts_with(c.error_start)) << patched.error();
    // A failed patch neither removes an existing file nor leaves a new one behind.
    EXPECT_EQ(std::filesystem::exists(settings_file()), c.content.has_value());
    if (c.content) {
      EXPECT_EQ(read_file(settings_file()), *c.content);
    }
  }
  // The same patch without the refusing function succeeds, so the failures above came from the
  // refused move.
  EXPECT_TRUE(patch_profile_settings("main", json{{"gpu", "integrated"}}));
}

}  // namespace
}  // namespace zelvik
