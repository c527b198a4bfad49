#include "engine/game/java/java_discovery.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "base/utf8_path.hpp"
#include "engine/game/java/where_java.hpp"
#include "fake_java.hpp"
#include "support/files/temp_dir.hpp"
#include "support/game/test_jre.hpp"

namespace zelvik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::pair<fs::path, uint32_t>> listed(const std::vector<JavaInstall>& installs) {
  std::vector<std::pair<fs::path, uint32_t>> out;
  for (const auto& install : installs) out.emplace_back(install.java_exe, install.major);
  return out;
}

TEST(WhereJava, ScansTheSearchPathInOrder) {
  // This system's executable name and separator (";" on Windows, where a
  // folder starts with a drive and its colon).
  const std::string java = utf8_path(java_layout().java_exe).filename().string();
  const std::string_view sep = host_platform().classpath_separator;
  test::TempDir dir;
  test::write_fake_java(dir / "b" / utf8_path(java), "");
  test::write_fake_java(dir / "a" / utf8_path(java), "");
  fs::create_directories(dir / "folder" / utf8_path(java));
  const std::string root = dir.path().string();
  std::string path = fmt::format("{0}/gone{1}{1}{0}/b{1}{0}/folder{1}{0}/a", root, sep);
#ifndef _WIN32
  // Windows runs a file by its name; elsewhere it needs its execute bits.
  test::write_file(dir / "plain" / java, "not executable");
  path += fmt::format("{1}{0}/plain", root, sep);
#endif
  EXPECT_EQ(where_java(path),
            (std::vector<fs::path>{dir / "b" / utf8_path(java), dir / "a" / utf8_path(java)}));
  EXPECT_TRUE(where_java("").empty());
  const JavaLayout& other =
      java_layout().java_exe == kLinuxJavaLayout.java_exe ? kWindowsJavaLayout : kLinuxJavaLayout;
  EXPECT_EQ(where_java(root + "/a", other), std::vector<fs::path>{});
}

TEST(JavaDiscovery, FindsHomesThenThePathInOrderAndProbesEachOnce) {
  test::TempDir dir;
  const fs::path runs = dir / "runs";
  test::make_fake_home(dir / "env-home", test::version_output("17.0.2"), kLinuxJavaLayout, runs);
  test::make_fake_home(dir / "jvm/b-21", test::version_output("21.0.5"), kLinuxJavaLayout, runs);
  test::make_fake_home(dir / "jvm/old-8", test::version_output("1.8.0_131"), kLinuxJavaLayout, runs);
  test::make_fake_home(dir / "jvm/new-8", test::version_output("1.8.0_141"), kLinuxJavaLayout, runs);
  test::make_fake_home(dir / "jvm/odd-8", test::version_output("8.0.1"), kLinuxJavaLayout, runs);
  test::make_fake_home(dir / "jvm/x86-17", test::version_output("17.0.1", false), kLinuxJavaLayout, runs);
  test::make_fake_home(dir / "jvm/silent", "", kLinuxJavaLayout, runs);
  fs::create_directories(dir / "jvm/not-a-home/bin");
  test::write_file(dir / "jvm/a-file", "x");
  // The same runtime again through a link, and on the search path.
  fs::create_directory_symlink(dir / "jvm/b-21", dir / "jvm/link-21");
  fs::create_directories(dir / "path");
  fs::create_symlink(dir / "jvm/b-21/bin/java", dir / "path/java");
  test::write_fake_java(dir / "path2/java", test::version_output("25"), runs);

  JavaSearchPlaces places{(dir / "env-home").string(),
                          {dir / "jvm", dir / "missing"},
                          fmt::format("{0}/path:{0}/path2", dir.path().string())};
  const auto installs = listed(find_java_installs(places));
  // Listing order of jvm/ is the file system's: check membership and the ends.
  ASSERT_EQ(installs.size(), 4u);
  EXPECT_EQ(installs.front(), std::make_pair(dir / "env-home/bin/java", 17u));
  EXPECT_EQ(installs.back(), std::make_pair(dir / "path2/java", 25u));
  const auto has = [&](uint32_t major, const std::string& end) {
    return std::any_of(installs.begin(), installs.end(), [&](const auto& install) {
      return install.second == major && install.first.string().ends_with(end);
    });
  };
  EXPECT_TRUE(has(21, "-21/bin/java"));
  EXPECT_TRUE(has(8, "new-8/bin/java"));
  // env-home, 21 once (not again through the link or the path), the three
  // eights, the 32-bit one, the silent one and path2.
  EXPECT_EQ(test::java_runs(runs), 8u);
}

TEST(JavaDiscovery, AHangingCandidateIsDroppedAndTheRestFound) {
  test::TempDir dir;
  test::make_fake_home(dir / "hangs", "");
  test::write_java_stand_in(dir / "hangs" / utf8_path(java_layout().java_exe), {.answer_hangs = true});
  const fs::path on_path = dir / "path" / utf8_path(java_layout().java_exe).filename();
  test::write_fake_java(on_path, test::version_output("21.0.5"));
  // The limit is the hanging one's end and still room for the other to start
  // on a loaded machine (a Windows program under Wine takes the longest).
  const auto installs = find_java_installs({(dir / "hangs").string(), {}, (dir / "path").string()}, 3s);
  EXPECT_EQ(listed(installs), (std::vector<std::pair<fs::path, uint32_t>>{{on_path, 21u}}));
}

TEST(JavaDiscovery, ABlankJavaHomeIsIgnored) {
  EXPECT_TRUE(find_java_installs({" \t ", {}, ""}).empty());
  EXPECT_TRUE(find_java_installs({"", {}, ""}).empty());
}

TEST(JavaDiscovery, TheMachinesOpenJdk17IsFoundAndAccepted) {
  const auto& installs = discover_java_installs();
  const auto jdk17 = std::find_if(installs.begin(), installs.end(), [](const JavaInstall& install) {
    return install.major == 17 &&
           fs::canonical(install.java_exe) == utf8_path(test::kMachineJdk) / "bin/java";
  });
  EXPECT_NE(jdk17, installs.end());
  EXPECT_EQ(&discover_java_installs(), &installs) << "computed once";
}

}  // namespace
}  // namespace zelvik
