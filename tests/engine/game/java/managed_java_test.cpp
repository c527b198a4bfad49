#include "engine/game/java/managed_java.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "base/utf8_path.hpp"
#include "engine/game/java/java_home.hpp"
#include "engine/game/java/lift_nested_home.hpp"
#include "fake_java.hpp"
#include "support/files/folder_link.hpp"
#include "support/files/temp_dir.hpp"
#include "support/files/write_time.hpp"

namespace zelvik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void make_home(const fs::path& home) { test::make_fake_home(home, test::kOpenJdk17Version); }

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

TEST(ManagedJava, RuntimeNames) {
  EXPECT_EQ(managed_runtime_name(21), "21");
  EXPECT_EQ(managed_runtime_name(21, "x64"), "21-x64");
}

TEST(ManagedJava, FindPrefersTheFolderThenTheNewestBesideIt) {
  test::IsolatedHome home;
  const fs::path root = managed_java_root();
  EXPECT_EQ(find_managed_java("21"), std::nullopt) << "no java folder at all";

  fs::create_directories(root / "21/bin");  // invalid
  make_home(root / "21~a");
  make_home(root / "21~b");
  make_home(root / "21-x64");
  make_home(root / "211");
  const auto now = fs::file_time_type::clock::now();
  test::set_write_time(root / "21~a", now - 24h);
  test::set_write_time(root / "21~b", now);
  EXPECT_EQ(find_managed_java("21"), root / "21~b");

  test::set_write_time(root / "21~a", now + 1h);
  EXPECT_EQ(find_managed_java("21"), root / "21~a");

  // Made within one second: the later, to the file system's finest (in whole
  // seconds they tie and the listing order decides), either way round.
  const auto second = std::chrono::floor<std::chrono::seconds>(now) + 2h;
  for (const auto& [earlier, later] : {std::pair{"21~a", "21~b"}, std::pair{"21~b", "21~a"}}) {
    test::set_write_time(root / utf8_path(earlier), second + 100ms);
    test::set_write_time(root / utf8_path(later), second + 600ms);
    EXPECT_EQ(find_managed_java("21"), root / utf8_path(later));
  }
  test::set_write_time(root / "21~a", now + 3h);

  make_home(root / "21");
  EXPECT_EQ(find_managed_java("21"), root / "21") << "the plain folder comes first";

  test::write_file(root / "21/.zelvik-broken", "1");
  test::write_file(root / "21~a/.zelvik-broken", "1");
  EXPECT_EQ(find_managed_java("21"), root / "21~b") << "broken runtimes are skipped";
  EXPECT_EQ(find_managed_java("21-x64"), root / "21-x64");
  EXPECT_EQ(find_managed_java("17"), std::nullopt);
}

TEST(ManagedJava, ListPrefixedDirsKeepsFoldersOnly) {
  test::TempDir dir;
  fs::create_directories(dir / "17~1");
  test::write_file(dir / "17~file", "x");
  fs::create_directories(dir / "171");
  const auto found = list_prefixed_dirs(dir.path(), "17~");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].path, dir / "17~1");
  EXPECT_TRUE(list_prefixed_dirs(dir / "missing", "17~").empty());
}

TEST(ManagedJava, CleanLeftoversRemovesOnlyWhatBelongsToTheName) {
  test::TempDir dir;
  const fs::path root = dir / "java";
  fs::create_directories(root / ".21-new-123/bin");
  fs::create_directories(root / ".21-new-123-lift");
  fs::create_directories(root / ".21-trash");
  test::write_file(root / ".21-trashcan", "x");
  fs::create_directories(root / "21");    // invalid
  fs::create_directories(root / "21~9");  // invalid
  make_home(root / "21~8");               // valid: kept
  fs::create_directories(root / "21-x64");
  fs::create_directories(root / ".21-x64-new-1");
  fs::create_directories(root / "17");
  test::write_file(root / "adoptium-21-linux-x64.json", "[]");
  clean_java_leftovers(root, "21");
  EXPECT_EQ(names_in(root),
            (std::set<std::string>{"21~8", "21-x64", ".21-x64-new-1", "17", "adoptium-21-linux-x64.json"}));

  // A broken runtime goes at the next install of its name.
  test::write_file(root / "21~8/.zelvik-broken", "1");
  clean_java_leftovers(root, "21");
  EXPECT_FALSE(fs::exists(root / "21~8"));
  clean_java_leftovers(dir / "missing", "21");  // nothing to list: nothing happens
}

TEST(ManagedJava, CleanLeftoversNeverFollowsLinksOutOfTheJavaRoot) {
  test::TempDir dir;
  const fs::path root = dir / "java";
  const fs::path outside = dir / "player-files";
  test::write_file(outside / "world/level.dat", "precious");
  fs::create_directories(root);
  // Links as leftovers themselves, and a link inside a leftover folder.
  test::make_folder_link(outside, root / ".21-trash");
  test::make_folder_link(outside, root / "21");
  fs::create_directories(root / ".21-new-5");
  test::make_folder_link(outside / "world", root / ".21-new-5/world");
  clean_java_leftovers(root, "21");
  if (test::links_are_entries_of_their_own()) {
    EXPECT_TRUE(names_in(root).empty());
  }
  EXPECT_EQ(test::read_file(outside / "world/level.dat"), "precious");
}

TEST(ManagedJava, ManagedJavaDirTable) {
  test::IsolatedHome home;
  const fs::path root = managed_java_root();
  struct Case {
    fs::path path;
    std::optional<ManagedRuntime> expected;
  };
  const std::vector<Case> cases = {
      {root / "17~3/bin/java", ManagedRuntime{root / "17~3", 17, std::nullopt}},
      {root / "21-x64/bin/java", ManagedRuntime{root / "21-x64", 21, "x64"}},
      {root / "21-x64~7a/bin/java", ManagedRuntime{root / "21-x64~7a", 21, "x64"}},
      {root / "+8/bin/java", ManagedRuntime{root / "+8", 8, std::nullopt}},
      {root / "25", ManagedRuntime{root / "25", 25, std::nullopt}},
      {root / "16/bin/java", std::nullopt},
      {root / "abc/bin/java", std::nullopt},
      {root / "17-x86/bin/java", std::nullopt},
      {root / "-17/bin/java", std::nullopt},
      {root / "99999999999999999999999/bin/java", std::nullopt},
      {root, std::nullopt},
      {root.parent_path() / "jre/17/bin/java", std::nullopt},
      {"/usr/lib/jvm/java-17-openjdk-amd64/bin/java", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = managed_java_dir(c.path);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.path;
    if (!got) continue;
    EXPECT_EQ(got->folder, c.expected->folder) << c.path;
    EXPECT_EQ(got->major, c.expected->major) << c.path;
    EXPECT_EQ(got->arch, c.expected->arch) << c.path;
  }
}

TEST(ManagedJava, LiftMovesOneNestedHomeUp) {
  test::TempDir dir;
  const fs::path target = dir / ".17-new-1";
  make_home(target / "jdk-17.0.15+6-jre");
  ASSERT_TRUE(lift_nested_home(target).has_value());
  EXPECT_TRUE(is_valid_java_home(target));
  EXPECT_FALSE(fs::exists(target / "jdk-17.0.15+6-jre"));
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{".17-new-1"}) << "no -lift folder left";

  // An old lift folder in the way is cleared first.
  const fs::path second = dir / "second";
  make_home(second / "inner");
  fs::create_directories(dir / "second-lift/stale");
  ASSERT_TRUE(lift_nested_home(second).has_value());
  EXPECT_TRUE(is_valid_java_home(second));
}

// A scanner reading the files just unpacked makes Windows refuse the move of
// their folder for a moment: the lift waits and tries again; any other
// failure, or one that outlasts the waits, ends it with the place named.
TEST(ManagedJava, ABusyLiftIsRetriedAndOtherFailuresAreNamed) {
  struct Case {
    const char* name;
    std::vector<std::error_code> refusals;  // the first renames' answers
    std::vector<std::chrono::milliseconds> waits;
    bool lifted;
  };
  const auto busy = std::make_error_code(std::errc::device_or_resource_busy);
  const auto missing = std::make_error_code(std::errc::no_such_file_or_directory);
  const Case cases[] = {
      {"busy twice", {busy, busy}, {150ms, 400ms}, true},
      {"busy throughout", std::vector<std::error_code>(5, busy), {150ms, 400ms, 1000ms, 2000ms}, false},
      {"not busy", {missing}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const fs::path target = dir / "21";
    make_home(target / "jdk-21.0.7+6-jre");
    size_t renames = 0;
    const RenameFn rename = [&](const fs::path& from, const fs::path& to) {
      if (renames < c.refusals.size()) return c.refusals[renames++];
      ++renames;
      return real_rename(from, to);
    };
    std::vector<std::chrono::milliseconds> waits;
    const auto lifted =
        lift_nested_home(target, rename, [&](std::chrono::milliseconds wait) { waits.push_back(wait); });
    EXPECT_EQ(waits, c.waits);
    EXPECT_EQ(lifted.has_value(), c.lifted);
    if (c.lifted) {
      EXPECT_TRUE(is_valid_java_home(target));
      EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"21"});
    } else {
      EXPECT_EQ(lifted.error(), java_install_io_error(dir / "21-lift", c.refusals.back()));
      EXPECT_TRUE(is_valid_java_home(target / "jdk-21.0.7+6-jre")) << "nothing moved";
    }
  }
}

TEST(ManagedJava, LiftLeavesEverythingElseAsItIs) {
  test::TempDir dir;
  const fs::path two = dir / "two";
  make_home(two / "a");
  make_home(two / "b");
  ASSERT_TRUE(lift_nested_home(two).has_value());
  EXPECT_EQ(names_in(two), (std::set<std::string>{"a", "b"}));

  const fs::path beside = dir / "beside";
  make_home(beside / "a");
  test::write_file(beside / "README", "x");
  ASSERT_TRUE(lift_nested_home(beside).has_value());
  EXPECT_EQ(names_in(beside), (std::set<std::string>{"a", "README"}));

  const fs::path invalid = dir / "invalid";
  fs::create_directories(invalid / "a/bin");
  ASSERT_TRUE(lift_nested_home(invalid).has_value());
  EXPECT_TRUE(fs::exists(invalid / "a/bin"));

  const auto missing = lift_nested_home(dir / "missing");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().starts_with("Установка Java: ")) << missing.error();
}

}  // namespace
}  // namespace zelvik
