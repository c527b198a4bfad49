// A whole installation with Forge: the game vendor's mirror, the Forge maven
// on loopback, and the fixture installer run by the machine's JVM.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/utf8_path.hpp"
#include "engine/core/fs/folders.hpp"
#include "engine/game/install/install_version.hpp"
#include "engine/game/loaders/installer_sources.hpp"
#include "engine/game/loaders/loader_version_lists.hpp"
#include "support/answers/recording_event_sink.hpp"
#include "support/files/archive_fixtures.hpp"
#include "support/files/temp_dir.hpp"
#include "support/game/fixture_installer.hpp"
#include "support/services/fixture_json.hpp"
#include "support/services/vendor_mirror.hpp"

namespace zelvik {
namespace {

namespace fs = std::filesystem;

TEST(InstallVersionForge, WholeInstallationWithTheFixtureInstaller) {
  test::IsolatedHome home;
  test::VendorMirror vendor("1.20.1", {.asset_limit = 6});
  test::LoaderMaven maven;
  test::RecordingEventSink sink;
  InstallVersionSeams seams;
  seams.platform = kLinuxPlatform;
  seams.json.sleep = [](std::chrono::milliseconds) {};

  // Forge's own description of 1.20.1, as its installer writes it, under a
  // build the built-in table does not pin (its ".sha1" is asked for).
  const std::string id = "1.20.1-forge-47.9.1";
  nlohmann::json description = test::fixture_json("forge/version-1.20.1-47.4.0.json");
  description["id"] = id;
  std::vector<std::string> loader_libraries;
  for (const auto& library : description["libraries"]) {
    const auto& artifact = library["downloads"]["artifact"];
    loader_libraries.push_back(artifact["path"].get<std::string>());
    maven.publish(artifact["url"].get<std::string>(), test::zip_bytes({test::file_entry("from", artifact["url"].get<std::string>())}));
  }
  // What the installer's processors would make: the patched client.
  const std::vector<std::string> made_by_installer{
      "net/minecraftforge/forge/1.20.1-47.9.1/forge-1.20.1-47.9.1-client.jar"};
  maven.publish_json(forge_promotions_url(), {{"promos", {{"1.20.1-recommended", "47.9.0"}}}});
  maven.publish(forge_installer_source("1.20.1", "47.9.1")[0].url,
                test::fixture_installer_jar({.install_profile = test::profile_promising(made_by_installer),
                                             .version_id = id,
                                             .version_json = description,
                                             .files = made_by_installer}));
  ASSERT_TRUE(ensure_game_dir());
  const fs::path game = game_dir();
  test::write_file(game / "launcher_profiles.json", R"({"profiles":{"kept":{}}})");

  auto installed = install_version(sink, "1.20.1", "forge", std::string("47.9.1"), seams);
  ASSERT_TRUE(installed) << installed.error();

  EXPECT_EQ(installed->main_class, description["mainClass"].get<std::string>());
  EXPECT_EQ(installed->class_path.back(), game / "versions/1.20.1/1.20.1.jar");
  // Forge's libraries follow the game's, in the description's order.
  std::vector<fs::path> expected_tail;
  for (const auto& path : loader_libraries) expected_tail.push_back(game / "libraries" / utf8_path(path));
  ASSERT_GT(installed->class_path.size(), expected_tail.size() + 1);
  EXPECT_EQ(std::vector<fs::path>(installed->class_path.end() - 1 - expected_tail.size(),
                                  installed->class_path.end() - 1),
            expected_tail);
  EXPECT_EQ(installed->version[kFabricArgumentsKey], description["arguments"]);
  EXPECT_EQ(test::read_file(game / "launcher_profiles.json"), R"({"profiles":{"kept":{}}})");
  EXPECT_EQ(test::installer_runs(game).size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(
                test::read_file(game / "versions" / utf8_path(id) / "zelvik-loader-outputs.json")),
            made_by_installer);
  const auto progress = sink.progress();
  EXPECT_NE(std::find(progress.begin(), progress.end(), "files 50.0 forge-инсталлер…"), progress.end());

  // The next launch finds it complete: the installer is not fetched again.
  const size_t installer_requests = maven.count(forge_installer_source("1.20.1", "47.9.1")[0].url);
  auto again = install_version(sink, "1.20.1", "forge", std::string("47.9.1"), seams);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->class_path, installed->class_path);
  EXPECT_EQ(maven.count(forge_installer_source("1.20.1", "47.9.1")[0].url), installer_requests);
}

}  // namespace
}  // namespace zelvik
