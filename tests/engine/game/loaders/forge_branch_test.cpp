/*
 * Runs the Forge and NeoForge install step against a test maven, with small installer jars run by
 * a JVM, and checks the disk, the class path and the merged version afterwards. A test prepares
 * the maven or the game folder, then calls the fixture's install(), which hands the fixture's
 * members to run_forge_branch to be changed. The record zelvik-loader-outputs.json links the
 * cases: it lists what an installer promised, and a later call uses it to decide between reuse and
 * reinstall.
 */
#include "engine/game/loaders/forge_branch.hpp"

#include <gtest/gtest.h>

#include "base/utf8_path.hpp"
#include "engine/core/fs/folders.hpp"
#include "engine/game/loaders/installer_sources.hpp"
#include "engine/game/loaders/loader_version_lists.hpp"
#include "support/answers/failure_text.hpp"
#include "support/answers/recording_event_sink.hpp"
#include "support/files/archive_fixtures.hpp"
#include "support/files/temp_dir.hpp"
#include "support/game/fixture_installer.hpp"
#include "support/game/test_jre.hpp"
#include "support/servers/download_helpers.hpp"
#include "support/services/fixture_json.hpp"

namespace zelvik {
namespace {

namespace fs = std::filesystem;
using test::FixtureInstallerSpec;
using test::read_file;
using test::write_file;

const fs::path kJava = utf8_path(test::kMachineJdk) / "bin" / "java";
const std::string kLoaderLibrary = "com/example/loader-lib/1.0/loader-lib-1.0.jar";

class ForgeBranchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    maven.publish("https://maven.minecraftforge.net/" + kLoaderLibrary,
                  test::zip_bytes({test::file_entry("lib", "loader library")}));
    put_classpath_entry(class_path, "org/ow2/asm/asm/9.3/asm-9.3.jar", game / "libraries/org/ow2/asm/asm/9.3/asm-9.3.jar");
  }

  // Runs the branch once. The main class and merged version start afresh on each call, but
  // class_path, the game folder and the maven's request log carry over from earlier calls in the
  // same test.
  Status install(InstallerLoader kind, std::string mc, std::optional<std::string> version = std::nullopt,
                 fs::path java = kJava) {
    main_class = "net.minecraft.client.main.Main";
    merged = vanilla;
    ForgeBranchSeams seams;
    // The seam returns a reference, so the list must outlive the lambda's call, hence the static
    // storage, separate for each thread. It is refilled on every call; otherwise a later install()
    // with another java would still see the first path.
    seams.java.installed = [java]() -> const std::vector<JavaInstall>& {
      static thread_local std::vector<JavaInstall> list;
      list = {JavaInstall{java, 17}};
      return list;
    };
    seams.sleep = [](auto) {};
    seams.json.sleep = [](auto) {};
    // The state refers to the fixture's own members, so tests can read what the branch changed in
    // them; vanilla is input.
    return run_forge_branch(sink,
                            ForgeBranchRequest{.kind = kind,
                                               .game_version = mc,
                                               .loader_version = std::move(version),
                                               .game_dir = game.path(),
                                               .data_dir = data_dir(),
                                               .vanilla = vanilla},
                            LoaderBranchState{main_class, class_path, merged}, seams);
  }

  // An installer that does its work: the version and every promised file.
  std::string working_installer(const std::string& id, const std::vector<std::string>& promised,
                                const std::string& mc = "1.20.1") {
    // The promised list and the files written are the same, so the check of the outputs passes.
    // The library base names the files host over http; the branch turns it into the maven host
    // over https, where SetUp published the library.
    return test::fixture_installer_jar({.install_profile = test::profile_promising(promised),
                                        .version_id = id,
                                        .version_json = test::loader_version_json(
                                            id, mc, "http://files.minecraftforge.net/maven/"),
                                        .files = promised});
  }

  test::IsolatedHome home;
  test::TempDir game;
  test::LoaderMaven maven;
  test::RecordingEventSink sink;
  nlohmann::json vanilla = {{"id", "1.20.1"}, {"javaVersion", {{"majorVersion", 17}}}, {"arguments", {{"game", {"--demo"}}}}};
  std::string main_class;
  ClassPathStore class_path;
  MergedVersion merged;
};

// The three calls build on each other: a fresh install, a reuse of its result and a repair after
// one file is deleted. The counts of runs and requests therefore add up across them.
TEST_F(ForgeBranchTest, InstallsRecordsReusesAndRepairs) {
  const std::vector<std::string> promised{"net/minecraftforge/forge/1.20.1-47.9.1/forge-1.20.1-47.9.1-client.jar",
                                          "g/p/1/p-1.jar"};
  maven.publish_json(forge_promotions_url(), {{"promos", {{"1.20.1-latest", "47.9.1"}}}});
  const auto candidates = forge_installer_source("1.20.1", "47.9.1");
  maven.publish(candidates[0].url, working_installer("1.20.1-forge-47.9.1", promised));
  write_file(game / "launcher_profiles.json", "{\"mine\":1}");

  // The second install() is evaluated only when the first fails, since gtest builds the message on
  // failure alone; on success the run count below stays at 1.
  ASSERT_TRUE(install(InstallerLoader::forge, "1.20.1")) << install(InstallerLoader::forge, "1.20.1").error();
  const fs::path folder = game / "versions/1.20.1-forge-47.9.1";
  EXPECT_EQ(nlohmann::json::parse(read_file(folder / "zelvik-loader-outputs.json")), promised);
  EXPECT_EQ(main_class, "cpw.mods.bootstraplauncher.BootstrapLauncher");
  EXPECT_EQ(classpath_files(class_path).back(), game / "libraries" / utf8_path(kLoaderLibrary));
  EXPECT_EQ(merged["fabricArguments"]["jvm"], nlohmann::json({"-Dfixture.loader=yes"}));
  EXPECT_EQ(read_file(game / "launcher_profiles.json"), "{\"mine\":1}");
  EXPECT_TRUE(fs::is_empty(data_dir() / "tmp")) << "the installer jar is deleted";
  EXPECT_EQ(sink.progress(), (std::vector<std::string>{"files 50.0 forge-инсталлер…",
                                                       "files 60.0 Ставим загрузчик (может занять минуту)…"}));
  EXPECT_EQ(test::installer_runs(game.path()).size(), 1u);

  // Installed and complete: nothing is asked for, nothing runs.
  const size_t requests = maven.server().requests().size();
  // Taken before the second call, so equality afterwards proves that not even the promotions list
  // was asked for.
  sink.clear();
  ASSERT_TRUE(install(InstallerLoader::forge, "1.20.1"));
  EXPECT_EQ(maven.server().requests().size(), requests);
  EXPECT_TRUE(sink.progress().empty());

  // A promised file went missing: the same version is installed again.
  fs::remove(game / "libraries" / utf8_path(promised[1]));
  ASSERT_TRUE(install(InstallerLoader::forge, "1.20.1"));
  EXPECT_EQ(test::installer_runs(game.path()).size(), 2u);
  EXPECT_TRUE(fs::exists(game / "libraries" / utf8_path(promised[1])));
  // The count spans all three calls: the repair takes the build number from what is installed, not
  // from the list.
  EXPECT_EQ(maven.count(forge_promotions_url()), 1u) << "a reinstall needs no list";
}

// An existing launcher_profiles.json is left as it was; only an absent one is written, with this
// minimal text.
TEST_F(ForgeBranchTest, LauncherProfilesMadeWhenMissing) {
  const auto candidates = forge_installer_source("1.20.1", "47.9.7");
  maven.publish(candidates[0].url, working_installer("1.20.1-forge-47.9.7", {}));
  ASSERT_TRUE(install(InstallerLoader::forge, "1.20.1", "47.9.7"));
  EXPECT_EQ(read_file(game / "launcher_profiles.json"), R"({"profiles":{},"version":3})");
}

// The first installer exits without error but writes no version, so the branch goes on to the
// second candidate, which makes two runs. The failing list does not matter, as the call names the
// build.
TEST_F(ForgeBranchTest, SilentInstallerMovesOnToTheNextCandidate) {
  maven.answer_status(forge_promotions_url(), 500);
  const auto candidates = forge_installer_source("1.20.1", "47.9.2");
  maven.publish(candidates[0].url, test::fixture_installer_jar({.install_profile = test::profile_promising({})}));
  maven.publish(candidates[1].url, working_installer("1.20.1-forge-47.9.2", {"g/q/1/q-1.jar"}));
  ASSERT_TRUE(install(InstallerLoader::forge, "1.20.1", "47.9.2"));
  EXPECT_EQ(test::installer_runs(game.path()).size(), 2u);
  EXPECT_TRUE(fs::exists(game / "versions/1.20.1-forge-47.9.2/zelvik-loader-outputs.json"));
}

TEST_F(ForgeBranchTest, FailureTexts) {
  // A game version without rows in the built-in table: only the requested
  // version's two candidates are tried, the second of them never published.
  maven.answer_status(forge_promotions_url(), 500);
  struct Row {
    std::string version;
    FixtureInstallerSpec first;  // the second layout publishes nothing
    std::string text;
  };
  // Each row stops at a different point. 47.9.3 exits cleanly without writing a version. 47.9.4
  // exits with 1, and of its four error lines the last three are quoted, joined by slashes. 47.9.5
  // writes the version but neither promised file, so both paths are named.
  const std::vector<Row> rows{
      {"47.9.3", {.install_profile = test::profile_promising({})},
       "Инсталлер отработал, но профиль 1.20.2-forge-47.9.3 не появился"},
      {"47.9.4", {.err = "one\ntwo\nthree\nfour\n", .exit_code = 1},
       "Инсталлер загрузчика завершился с ошибкой: two / three / four"},
      {"47.9.5",
       {.install_profile = test::profile_promising({"g/m/1/m-1.jar", "g/n/1/n-1.jar"}),
        .version_id = "1.20.2-forge-47.9.5",
        .version_json = test::loader_version_json("1.20.2-forge-47.9.5", "1.20.2", "https://maven.minecraftforge.net/")},
       "Инсталлер 1.20.2-forge-47.9.5 завершился без ошибки, но не создал g/m/1/m-1.jar, g/n/1/n-1.jar — проверь, "
       "что антивирус не удаляет файлы из папки игры, и запусти ещё раз"},
  };
  for (const auto& row : rows) {
    // Only the first candidate is published, so the text must keep its failure and not the absence
    // of the second.
    maven.publish(forge_installer_source("1.20.2", row.version)[0].url, test::fixture_installer_jar(row.first));
    auto result = install(InstallerLoader::forge, "1.20.2", row.version);
    ASSERT_FALSE(result) << row.version;
    EXPECT_EQ(result.error(), row.text);
  }
  // Neither layout is published: the maven has no such build.
  EXPECT_EQ(test::failure_text(install(InstallerLoader::forge, "1.20.2", "47.9.6")),
            "1.20.2-forge-47.9.6: такого билда нет в репозитории загрузчика");
  // Without a named build the list is needed, and its 500 answer becomes the error; the rows above
  // named a build and got past the same answer.
  EXPECT_TRUE(test::failure_text(install(InstallerLoader::forge, "1.5.2"))
                  .starts_with("Не получили список сборок Forge: "));
}

// The text names the first missing library with its own failure, not the
// failure of another library that came first.
TEST_F(ForgeBranchTest, MissingLoaderLibraryEndsTheInstallNamingIt) {
  const auto candidates = forge_installer_source("1.20.1", "47.9.8");
  auto version = test::loader_version_json("1.20.1-forge-47.9.8", "1.20.1", "https://maven.minecraftforge.net/");
  // Neither extra library is published. The one called gone stands before refused in the
  // description, so it is the one to be named even when refused fails earlier.
  version["libraries"].push_back({{"name", "com.example:gone:2.0"}, {"url", "https://maven.minecraftforge.net/"}});
  version["libraries"].push_back(
      {{"name", "com.example:refused:1.0"}, {"url", "https://maven.minecraftforge.net/"}});
  // The second library fails at once, while the first is still being fetched.
  maven.answer_status("https://maven.minecraftforge.net/com/example/refused/1.0/refused-1.0.jar.sha1", 503);
  maven.publish(candidates[0].url, test::fixture_installer_jar({.install_profile = test::profile_promising({}),
                                                                .version_id = "1.20.1-forge-47.9.8",
                                                                .version_json = version}));
  auto result = install(InstallerLoader::forge, "1.20.1", "47.9.8");
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Не скачали библиотеку загрузчика com/example/gone/2.0/gone-2.0.jar: "))
      << result.error();
  EXPECT_TRUE(result.error().ends_with("→ 404 Not Found")) << result.error();
  // The address carries a random number: the other failure is looked for by its name and status.
  EXPECT_EQ(result.error().find("refused-1.0"), std::string::npos) << result.error();
  EXPECT_EQ(result.error().find("→ 503"), std::string::npos) << result.error();
}

TEST_F(ForgeBranchTest, OldStyleInstallerIsUnpackedWithoutJava) {
  const auto profile = test::fixture_json("forge/1.12.2-14.23.5.2847.json");
  const std::string id = profile["versionInfo"]["id"].get<std::string>();
  // The description's own libraries are already in place.
  auto listed = loader_library_downloads(profile["versionInfo"], game / "libraries", host_platform());
  ASSERT_TRUE(listed);
  for (const auto& item : *listed) write_file(item.file, "present");
  const auto candidates = forge_installer_source("1.12.2", "14.23.5.9999");
  maven.publish(candidates[0].url, test::zip_bytes({test::file_entry("install_profile.json", profile.dump()),
                                                    test::file_entry(profile["install"]["filePath"].get<std::string>(), "core")}));
  // This Java path does not exist, so running the installer would fail; the branch has to unpack
  // the jar itself, which holds the profile and the file named by its filePath.
  auto result = install(InstallerLoader::forge, "1.12.2", "14.23.5.9999", game / "no-java-here");
  ASSERT_TRUE(result) << result.error();
  // An empty list is still written, because a folder without a record is not taken as complete.
  EXPECT_EQ(read_file(game / "versions" / utf8_path(id) / "zelvik-loader-outputs.json"), "[]");
  EXPECT_EQ(main_class, "net.minecraft.launchwrapper.Launch");
  EXPECT_TRUE(test::installer_runs(game.path()).empty());
}

// Without a record the folder is not known to be complete, so a reinstall is wanted. The list
// fails, none starts, and the folder is used as it stands, still without a record.
TEST_F(ForgeBranchTest, UnrecordedFolderIsKeptWhenNoReinstallGetsGoing) {
  maven.answer_status(forge_promotions_url(), 500);
  const std::string id = "1.20.1-forge-47.4.10";
  write_file(game / "versions" / utf8_path(id) / utf8_path(id + ".json"),
             test::loader_version_json(id, "1.20.1", "https://maven.minecraftforge.net/").dump());
  ASSERT_TRUE(install(InstallerLoader::forge, "1.20.1")) << "offline: the folder as it is";
  EXPECT_EQ(main_class, "cpw.mods.bootstraplauncher.BootstrapLauncher");
  EXPECT_FALSE(fs::exists(game / "versions" / utf8_path(id) / "zelvik-loader-outputs.json"));
}

// Here a record names a file that is gone, so the folder cannot be used as it is. The build number
// is known from the folder, but its installer is not published, and the error joins the missing
// file with that reason.
TEST_F(ForgeBranchTest, IncompleteFolderThatCannotBeRepaired) {
  const std::string id = "1.20.1-forge-47.9.9";
  write_file(game / "versions" / utf8_path(id) / utf8_path(id + ".json"),
             test::loader_version_json(id, "1.20.1", "https://maven.minecraftforge.net/").dump());
  write_file(game / "versions" / utf8_path(id) / "zelvik-loader-outputs.json", R"(["g/x/1/x-1.jar"])");
  EXPECT_EQ(test::failure_text(install(InstallerLoader::forge, "1.20.1")),
            "forge установлен не полностью (нет g/x/1/x-1.jar), а переустановить не получилось: "
            "1.20.1-forge-47.9.9: такого билда нет в репозитории загрузчика");
}

// For game 1.20.1 the NeoForge source gives a single candidate with an id of the Forge form:
// 1.20.1-47.1.99 becomes 1.20.1-forge-47.1.99. The version folder follows that id.
TEST_F(ForgeBranchTest, NeoForgeForTheForgeStyleGameVersion) {
  const auto candidate = neoforge_installer_source("1.20.1", "1.20.1-47.1.99");
  EXPECT_EQ(candidate.id, "1.20.1-forge-47.1.99");
  maven.publish(candidate.url, working_installer(candidate.id, {"g/r/1/r-1.jar"}));
  ASSERT_TRUE(install(InstallerLoader::neoforge, "1.20.1", "1.20.1-47.1.99"));
  EXPECT_TRUE(fs::exists(game / "versions" / utf8_path(candidate.id) / "zelvik-loader-outputs.json"));
}

TEST(LoaderLibraries, AddressesAreHttpsAndInside) {
  const nlohmann::json loader = {{"libraries",
                                  {{{"name", "a:b:1"}, {"url", "http://files.minecraftforge.net/maven/"}},
                                   {{"name", "a:c:1"}, {"url", "HTTP://repo.example.org/m2/"}},
                                   {{"name", "a:d:1"}},
                                   {{"downloads", {{"artifact", {{"path", "e/e.jar"}, {"url", "http://h.example/e.jar"}}}}}},
                                   {{"downloads", {{"artifact", {{"path", "f/f.jar"}}}}}},
                                   {{"name", "a:skip:1"}, {"rules", {{{"action", "allow"}, {"os", {{"name", "osx"}}}}}}},
                                   "not an object"}}};
  test::TempDir dir;
  // Seven entries give five downloads in their order: the osx-only library and the bare text drop
  // out on Linux. A name without a base falls back to the game's library host, and an artifact
  // without an address stays in the list with an empty one.
  auto items = loader_library_downloads(loader, dir.path(), kLinuxPlatform);
  ASSERT_TRUE(items);
  std::vector<std::string> urls;
  for (const auto& item : *items) urls.push_back(item.url);
  // For the files host the maven part of the path goes away with the change of host; the other
  // http addresses change only their scheme.
  EXPECT_EQ(urls, (std::vector<std::string>{"https://maven.minecraftforge.net/a/b/1/b-1.jar",
                                            "https://repo.example.org/m2/a/c/1/c-1.jar",
                                            "https://libraries.minecraft.net/a/d/1/d-1.jar",
                                            "https://h.example/e.jar", ""}));
  // A path given by an artifact is checked too, not just one derived from a name: ../x.jar climbs
  // above the folder and fails the whole call.
  auto outside = loader_library_downloads({{"libraries", {{{"downloads", {{"artifact", {{"path", "../x.jar"}}}}}}}}},
                                          dir.path(), kLinuxPlatform);
  ASSERT_FALSE(outside);
  EXPECT_TRUE(outside.error().starts_with("Описание версии ссылается на библиотеку вне папки: "));
}

}  // namespace
}  // namespace zelvik
