// The whole installation against the game vendor's mirror and the loader
// vendors' meta server: what it hands the launch, the events the page sees,
// what a second run still asks, and two installations of one folder at once.
#include "engine/game/install/install_version.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/utf8_path.hpp"
#include "engine/core/fs/folders.hpp"
#include "engine/core/runtime/process_state.hpp"
#include "engine/game/install/assets.hpp"
#include "engine/game/install/client_jar.hpp"
#include "engine/game/install/version_catalogue.hpp"
#include "engine/game/java/java_discovery.hpp"
#include "engine/game/mcmeta/libraries.hpp"
#include "support/answers/recording_event_sink.hpp"
#include "support/files/temp_dir.hpp"
#include "support/servers/download_helpers.hpp"
#include "support/services/loader_meta_server.hpp"
#include "support/services/vendor_mirror.hpp"

namespace zelvik {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::LoaderMetaServer;
using test::RecordingEventSink;
using test::VendorMirror;

constexpr const char* kFabricMaven = "https://maven.fabricmc.net/";

// The machine's own Java of a major, as discovery finds it.
fs::path machine_java(uint32_t major) {
  for (const auto& install : discover_java_installs()) {
    if (install.major == major) return install.java_exe;
  }
  return {};
}

// "https://host/a/b" → "/a/b".
std::string path_of(const std::string& url) {
  return url.substr(url.find('/', std::string("https://").size()));
}

// The game and loader vendors on loopback, a fresh data folder, and the
// installation's seams: Linux, no waits between JSON attempts.
struct InstallWorld {
  explicit InstallWorld(std::string_view id) : vendor(id, {.asset_limit = 6}), loaders({std::string(id)}) {
    seams.platform = kLinuxPlatform;
    seams.json.sleep = [](std::chrono::milliseconds) {};
  }

  Result<InstalledVersion> install(std::string_view version, std::string_view loader,
                                   std::optional<std::string> loader_version = {}) {
    return install_version(sink, version, loader, loader_version, seams);
  }
  fs::path game() const { return game_dir(); }
  fs::path libraries() const { return game() / "libraries"; }

  // The class-path files the library walk gives for the served description.
  std::vector<fs::path> walked_libraries() const {
    auto selection = select_libraries(vendor.description(), libraries(), kLinuxPlatform);
    EXPECT_TRUE(selection) << selection.error();
    std::vector<fs::path> files;
    for (const auto& library : selection->libraries) files.push_back(library.file);
    return files;
  }

  test::IsolatedHome home;
  VendorMirror vendor;
  LoaderMetaServer loaders;
  RecordingEventSink sink;
  InstallVersionSeams seams;
};

// Clears the player's cancel however the test ends.
struct CancelPressed {
  CancelPressed() { launch_cancel_flag = true; }
  ~CancelPressed() { launch_cancel_flag = false; }
};

TEST(InstallVersion, FabricGameColdThenWarm) {
  InstallWorld world("1.20.1");
  // The published 0.14.21 profile, plus a newer gson than the game's own: a
  // loader library of the same key takes the vanilla one's place.
  json profile = world.loaders.profile("fabric", "1.20.1", "0.14.21");
  profile["libraries"].push_back({{"name", "com.google.code.gson:gson:2.10.1"}, {"url", kFabricMaven}});
  world.loaders.set_profile("fabric", "1.20.1", "0.14.21", profile);

  auto installed = world.install("1.20.1", "fabric", "0.14.21");
  ASSERT_TRUE(installed) << installed.error();
  const fs::path game = world.game();
  const fs::path libs = world.libraries();

  EXPECT_EQ(installed->main_class, "net.fabricmc.loader.impl.launch.knot.KnotClient");
  std::vector<fs::path> expected = world.walked_libraries();
  const fs::path vanilla_gson = libs / "com/google/code/gson/gson/2.10/gson-2.10.jar";
  auto gson = std::ranges::find(expected, vanilla_gson);
  ASSERT_NE(gson, expected.end());
  *gson = libs / "com/google/code/gson/gson/2.10.1/gson-2.10.1.jar";
  for (const char* path : {
           "net/fabricmc/tiny-mappings-parser/0.3.0+build.17/tiny-mappings-parser-0.3.0+build.17.jar",
           "net/fabricmc/sponge-mixin/0.12.5+mixin.0.8.5/sponge-mixin-0.12.5+mixin.0.8.5.jar",
           "net/fabricmc/tiny-remapper/0.8.2/tiny-remapper-0.8.2.jar",
           "net/fabricmc/access-widener/2.1.0/access-widener-2.1.0.jar",
           "org/ow2/asm/asm/9.5/asm-9.5.jar",
           "org/ow2/asm/asm-analysis/9.5/asm-analysis-9.5.jar",
           "org/ow2/asm/asm-commons/9.5/asm-commons-9.5.jar",
           "org/ow2/asm/asm-tree/9.5/asm-tree-9.5.jar",
           "org/ow2/asm/asm-util/9.5/asm-util-9.5.jar",
           "net/fabricmc/intermediary/1.20.1/intermediary-1.20.1.jar",
           "net/fabricmc/fabric-loader/0.14.21/fabric-loader-0.14.21.jar",
       }) {
    expected.push_back(libs / utf8_path(path));
  }
  expected.push_back(game / "versions/1.20.1/1.20.1.jar");
  EXPECT_EQ(installed->class_path, expected);
  for (const auto& file : installed->class_path) EXPECT_TRUE(fs::is_regular_file(file)) << file;

  EXPECT_EQ(installed->version[kFabricArgumentsKey], profile["arguments"]);
  EXPECT_EQ(installed->version[kLog4jArgKey],
            "-Dlog4j.configurationFile=" + (game / "assets/log_configs/client-1.12.xml").string());
  EXPECT_FALSE(installed->version.contains(kGameAssetsKey));
  EXPECT_EQ(installed->version["id"], "1.20.1");
  EXPECT_EQ(installed->java, machine_java(17));
  EXPECT_FALSE(installed->java.empty());
  EXPECT_TRUE(fs::is_regular_file(game / "loader-cache/fabric-1.20.1-0.14.21-profile.json"));

  // Every event of a cold installation: the catalogue, the client jar, the
  // libraries in steps of a twelfth, the loader, six asset objects; the Java
  // is the machine's own, so it sends nothing.
  std::vector<std::string> cold{"files 5.0 Читаем манифест версий…", "files 12.0 Minecraft 1.20.1 — клиент…",
                                "files 15.0 Библиотеки…"};
  for (const char* pct :
       {"17.307692", "19.615385", "21.923077", "24.23077", "26.538462", "28.846153", "31.153847", "33.46154",
        "35.76923", "38.076923", "40.384613", "42.692307", "45.0"}) {
    cold.push_back(fmt::format("files {} Библиотеки…", pct));
  }
  cold.push_back("files 52.0 Fabric-лоадер…");
  cold.push_back("assets 55.0 Ассеты игры…");
  cold.push_back("assets 55.0 Ассеты игры: докачиваем 6…");
  for (int k = 1; k <= 6; ++k) cold.push_back(fmt::format("assets {}.0 Ассеты {}/6", 55 + 5 * k, k));
  EXPECT_EQ(world.sink.progress(), cold);
  // The requested version's profile is asked for, the list never.
  EXPECT_EQ(world.loaders.count(LoaderMetaServer::list_url("fabric", "1.20.1")), 0u);
  EXPECT_EQ(world.loaders.count(LoaderMetaServer::profile_url("fabric", "1.20.1", "0.14.21")), 1u);

  // A second launch: everything is in place, nothing is asked of anyone.
  const size_t vendor_requests = world.vendor.count_all();
  const size_t loader_requests = world.loaders.count_all();
  RecordingEventSink warm;
  auto again = install_version(warm, "1.20.1", "fabric", "0.14.21", world.seams);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->class_path, installed->class_path);
  EXPECT_EQ(again->version, installed->version);
  EXPECT_EQ(world.vendor.count_all(), vendor_requests);
  EXPECT_EQ(world.loaders.count_all(), loader_requests);
  EXPECT_EQ(warm.steps(), (std::vector<std::string>{"files Minecraft 1.20.1 — клиент…", "files Библиотеки…",
                                                    "files Fabric-лоадер…", "assets Ассеты игры…"}));
}

TEST(InstallVersion, QuiltAndPlainGame) {
  InstallWorld world("1.20.1");

  // Quilt's list marks nothing stable: its first entry is taken, and its own
  // loader library, published without an address, comes from Quilt's repository.
  auto quilt = world.install("1.20.1", "quilt");
  ASSERT_TRUE(quilt) << quilt.error();
  EXPECT_EQ(quilt->main_class, "org.quiltmc.loader.impl.launch.knot.KnotClient");
  const std::string loader_jar = "org/quiltmc/quilt-loader/0.18.1-beta.67/quilt-loader-0.18.1-beta.67.jar";
  EXPECT_EQ(world.loaders.count("https://maven.quiltmc.org/repository/release/" + loader_jar), 1u);
  EXPECT_EQ(world.loaders.count(kFabricMaven + loader_jar), 0u);
  EXPECT_NE(std::ranges::find(quilt->class_path, world.libraries() / utf8_path(loader_jar)),
            quilt->class_path.end());
  EXPECT_EQ(quilt->class_path.back(), world.game() / "versions/1.20.1/1.20.1.jar");
  EXPECT_TRUE(fs::is_regular_file(world.game() / "loader-cache/quilt-1.20.1-list.json"));
  EXPECT_TRUE(fs::is_regular_file(world.game() / "loader-cache/quilt-1.20.1-0.18.1-beta.67-profile.json"));
  const auto progress = world.sink.progress();
  EXPECT_NE(std::ranges::find(progress, "files 52.0 Quilt-лоадер…"), progress.end());

  // The loader words are case-sensitive: "Fabric" is the plain game.
  const size_t loader_requests = world.loaders.count_all();
  RecordingEventSink plain_events;
  auto plain = install_version(plain_events, "1.20.1", "Fabric", std::nullopt, world.seams);
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(plain->main_class, "net.minecraft.client.main.Main");
  std::vector<fs::path> expected = world.walked_libraries();
  expected.push_back(world.game() / "versions/1.20.1/1.20.1.jar");
  EXPECT_EQ(plain->class_path, expected);
  EXPECT_FALSE(plain->version.contains(kFabricArgumentsKey));
  EXPECT_EQ(world.loaders.count_all(), loader_requests);
  for (const auto& line : plain_events.progress()) EXPECT_EQ(line.find("лоадер"), std::string::npos) << line;
}

TEST(InstallVersion, RequestedLoaderVersionIsNeverReplaced) {
  InstallWorld world("1.20.1");
  const fs::path cache = world.game() / "loader-cache";

  // The vendor does not have it: a clear refusal naming it, and nothing of a loader on disk.
  auto missing = world.install("1.20.1", "fabric", "0.99.0");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "fabric 0.99.0 недоступен для версии 1.20.1");
  EXPECT_FALSE(fs::exists(world.libraries() / "net/fabricmc"));
  EXPECT_FALSE(fs::exists(cache / "fabric-1.20.1-0.99.0-profile.json"));
  EXPECT_EQ(world.loaders.count_host("maven.fabricmc.net"), 0u);

  // A cached list from earlier today that does not know the version yet: the
  // vendor's profile decides, and the requested loader is installed.
  json stale = json::array({{{"loader", {{"version", "0.14.20"}, {"stable", true}}}}});
  test::write_file(cache / "fabric-1.20.1-list.json", stale.dump());
  auto installed = world.install("1.20.1", "fabric", "0.14.21");
  ASSERT_TRUE(installed) << installed.error();
  const fs::path wanted = world.libraries() / "net/fabricmc/fabric-loader/0.14.21/fabric-loader-0.14.21.jar";
  EXPECT_NE(std::ranges::find(installed->class_path, wanted), installed->class_path.end());
  EXPECT_FALSE(fs::exists(world.libraries() / "net/fabricmc/fabric-loader/0.14.20"));
}

TEST(InstallVersion, LoaderLibrariesAreCheckedByTheDigestTheVendorPublishes) {
  InstallWorld world("1.20.1");
  json profile = world.loaders.profile("fabric", "1.20.1", "0.14.21");
  for (auto& library : profile["libraries"]) library["sha1"] = std::string(40, 'a');
  world.loaders.set_profile("fabric", "1.20.1", "0.14.21", profile);

  auto refused = world.install("1.20.1", "fabric", "0.14.21");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with(kFabricMaven)) << refused.error();
  EXPECT_TRUE(refused.error().ends_with(": контрольная сумма не сошлась")) << refused.error();
  EXPECT_EQ(world.loaders.count_suffix(".sha1"), 0u);
}

// The asset objects download while the earlier steps run: the client jar is
// answered only once an asset object has been asked for. The page still sees
// the steps in their order, each asset counted at the asset step.
TEST(InstallVersion, AssetObjectsDownloadUnderneathTheEarlierSteps) {
  InstallWorld world("1.20.1");
  const std::string jar_url = world.vendor.description()["downloads"]["client"]["url"];
  const auto object = read_asset_objects(world.vendor.asset_index()).front();
  const std::string object_path = path_of(asset_object_url(object.hash.substr(0, 2), object.hash));
  std::atomic<bool> object_first = false;
  world.vendor.server().route(path_of(jar_url), [&](const test::FixtureRequest&) {
    object_first = world.vendor.server().wait_for_count(object_path, 1, std::chrono::seconds(10));
    return test::Reply{.body = world.vendor.body(jar_url)};
  });

  auto installed = world.install("1.20.1", "vanilla");
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_TRUE(object_first);
  std::vector<std::string> expected{"files 5.0 Читаем манифест версий…",
                                    "files 12.0 Minecraft 1.20.1 — клиент…", "files 15.0 Библиотеки…"};
  for (const char* pct :
       {"17.307692", "19.615385", "21.923077", "24.23077", "26.538462", "28.846153", "31.153847", "33.46154",
        "35.76923", "38.076923", "40.384613", "42.692307", "45.0"}) {
    expected.push_back(fmt::format("files {} Библиотеки…", pct));
  }
  expected.push_back("assets 55.0 Ассеты игры…");
  expected.push_back("assets 55.0 Ассеты игры: докачиваем 6…");
  for (int k = 1; k <= 6; ++k) expected.push_back(fmt::format("assets {}.0 Ассеты {}/6", 55 + 5 * k, k));
  EXPECT_EQ(world.sink.progress(), expected);
  EXPECT_TRUE(fs::exists(world.game() / "assets/indexes/5.done"));
}

// On a first installation the asset index is fetched as soon as the
// description names it, before the client jar is asked for: the objects can
// only start after it. The index is answered slowly here, so a jar asked for
// beside it arrives while the answer is still under way.
TEST(InstallVersion, AFirstInstallationFetchesTheAssetIndexBeforeTheClientJar) {
  InstallWorld world("1.20.1");
  const std::string jar_url = world.vendor.description()["downloads"]["client"]["url"];
  const std::string index_url = world.vendor.description()["assetIndex"]["url"];
  const std::string index_body = world.vendor.asset_index().dump();
  std::atomic<bool> index_answered = false, index_first = false;
  world.vendor.server().route(path_of(index_url), [&](const test::FixtureRequest&) {
    return test::Reply{.body = index_body,
                       .before_last_piece = [&] { index_answered = true; },
                       .piece_size = 256,
                       .bytes_per_second = index_body.size() * 4};
  });
  world.vendor.server().route(path_of(jar_url), [&](const test::FixtureRequest&) {
    index_first = index_answered.load();
    return test::Reply{.body = world.vendor.body(jar_url)};
  });

  auto installed = world.install("1.20.1", "vanilla");
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_TRUE(index_first);
  EXPECT_TRUE(fs::exists(world.game() / "assets/indexes/5.done"));
}

// On a slow line a set that starts only once another has ended ends the
// installation on its largest files, each on one connection: the client jar
// downloads beside the libraries, and the log configuration beside the asset
// objects. Each answer here waits (at most 10 s) for the other's request.
TEST(InstallVersion, TheClientJarGoesBesideTheLibrariesAndTheLogConfigurationBesideTheObjects) {
  InstallWorld world("1.20.1");
  const json& description = world.vendor.description();
  const std::string jar_url = description["downloads"]["client"]["url"];
  const std::string log_url = description["logging"]["client"]["file"]["url"];
  auto selection = select_libraries(description, world.libraries(), kLinuxPlatform);
  ASSERT_TRUE(selection) << selection.error();
  const std::string library_path = path_of(selection->libraries.front().url);
  const auto object = read_asset_objects(world.vendor.asset_index()).front();
  const std::string object_url = asset_object_url(object.hash.substr(0, 2), object.hash);
  std::atomic<bool> library_beside = false, log_beside = false;
  world.vendor.server().route(path_of(jar_url), [&](const test::FixtureRequest&) {
    library_beside = world.vendor.server().wait_for_count(library_path, 1, std::chrono::seconds(10));
    return test::Reply{.body = world.vendor.body(jar_url)};
  });
  world.vendor.server().route(path_of(object_url), [&](const test::FixtureRequest&) {
    log_beside = world.vendor.server().wait_for_count(path_of(log_url), 1, std::chrono::seconds(10));
    return test::Reply{.body = world.vendor.body(object_url)};
  });

  auto installed = world.install("1.20.1", "vanilla");
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_TRUE(library_beside);
  EXPECT_TRUE(log_beside);
}

// The jar and a library both failing: the page is told the jar's failure,
// as when the jar came first.
TEST(InstallVersion, AFailedClientJarIsToldBeforeAFailedLibrary) {
  InstallWorld world("1.20.1");
  const json& description = world.vendor.description();
  const std::string jar_url = description["downloads"]["client"]["url"];
  auto selection = select_libraries(description, world.libraries(), kLinuxPlatform);
  ASSERT_TRUE(selection) << selection.error();
  world.vendor.set_status(jar_url, 404);
  world.vendor.set_status(selection->libraries.back().url, 404);

  auto installed = world.install("1.20.1", "vanilla");
  ASSERT_FALSE(installed);
  EXPECT_NE(installed.error().find(jar_url), std::string::npos) << installed.error();
}

TEST(InstallVersion, AProfileWithoutMainClassIsNotKept) {
  InstallWorld world("1.20.1");
  const json good = world.loaders.profile("fabric", "1.20.1", "0.14.21");
  json broken = good;
  broken.erase("mainClass");
  world.loaders.set_profile("fabric", "1.20.1", "0.14.21", broken);

  auto refused = world.install("1.20.1", "fabric", "0.14.21");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "fabric не отдал главный класс для 1.20.1");
  EXPECT_FALSE(fs::exists(world.game() / "loader-cache/fabric-1.20.1-0.14.21-profile.json"));

  world.loaders.set_profile("fabric", "1.20.1", "0.14.21", good);
  auto installed = world.install("1.20.1", "fabric", "0.14.21");
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(installed->main_class, "net.fabricmc.loader.impl.launch.knot.KnotClient");
}

TEST(InstallVersion, CancelAndMissingMainClass) {
  {
    InstallWorld world("1.20.1");
    auto version = load_version_description(world.game(), "1.20.1", world.sink);
    ASSERT_TRUE(version) << version.error();
    ASSERT_TRUE(ensure_client_jar(world.game(), "1.20.1", version->json));
    world.sink.clear();

    CancelPressed cancel;
    auto cancelled = world.install("1.20.1", "fabric", "0.14.21");
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error(), "Запуск отменён");
    EXPECT_EQ(world.vendor.count_host("libraries.minecraft.net"), 0u);
    EXPECT_EQ(world.loaders.count_all(), 0u);
    EXPECT_EQ(world.sink.progress().back(), "files 15.0 Библиотеки…");
  }
  {
    InstallWorld world("1.20.1");
    json description = world.vendor.description();
    description.erase("mainClass");
    test::write_file(version_meta_path(world.game(), "1.20.1"), description.dump());

    auto refused = world.install("1.20.1", "fabric", "0.14.21");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "В описании версии 1.20.1 нет главного класса");
    for (const auto& file : world.walked_libraries()) EXPECT_TRUE(fs::is_regular_file(file)) << file;
    EXPECT_EQ(world.loaders.count_all(), 0u);
    // What was fetched underneath has ended with the installation.
    EXPECT_EQ(test::part_files(world.game()), std::vector<std::string>{});
  }
}

// A cancel that comes once the asset step has made its own check (here while
// an old version's assets are laid out) ends the installation before Java:
// no runtime is looked for or fetched, and the page hears of no Java step.
TEST(InstallVersion, ACancelBetweenTheAssetsAndJavaAsksForNoJava) {
  InstallWorld world("1.6.4");
  bool java_asked = false;
  // A Java of the version's major on the machine, so that nothing would be fetched.
  static const std::vector<JavaInstall> machine{{.java_exe = utf8_path("/opt/java-8/bin/java"), .major = 8}};
  world.seams.java.installed = [&]() -> const std::vector<JavaInstall>& {
    java_asked = true;
    return machine;
  };
  world.sink.on_emit = [](std::string_view event, const std::string& payload) {
    if (event == "launch-progress" && payload.find("Раскладываем ассеты старой версии") != std::string::npos)
      launch_cancel_flag = true;
  };
  struct ClearedAfter {
    ~ClearedAfter() { launch_cancel_flag = false; }
  } cleared;

  auto cancelled = world.install("1.6.4", "vanilla");
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), "Запуск отменён");
  EXPECT_FALSE(java_asked);
  for (const auto& step : world.sink.steps()) EXPECT_FALSE(step.starts_with("java ")) << step;
  EXPECT_EQ(world.sink.steps().back(), "assets Раскладываем ассеты старой версии…");
}

TEST(InstallVersion, TwoInstallationsOfOneFolderAtOnce) {
  InstallWorld world("1.20.1");
  std::optional<Result<InstalledVersion>> first;
  std::optional<Result<InstalledVersion>> second;
  {
    std::jthread a([&] { first = install_version(world.sink, "1.20.1", "fabric", "0.14.21", world.seams); });
    std::jthread b([&] { second = install_version(world.sink, "1.20.1", "fabric", "0.14.21", world.seams); });
  }
  ASSERT_TRUE(*first) << first->error();
  ASSERT_TRUE(*second) << second->error();
  EXPECT_EQ((*first)->class_path, (*second)->class_path);
  for (const auto& file : (*first)->class_path) EXPECT_TRUE(fs::is_regular_file(file)) << file;
  EXPECT_EQ(test::part_files(world.game()), std::vector<std::string>{});
  // The second caller waited and found the work done.
  const std::string client_jar = world.vendor.description()["downloads"]["client"]["url"];
  EXPECT_EQ(world.vendor.count(client_jar), 1u);
  EXPECT_EQ(world.loaders.count(LoaderMetaServer::profile_url("fabric", "1.20.1", "0.14.21")), 1u);
}

// The driver's class path set against the library walk of the same
// description, for a modern and an old version with native jars.
TEST(InstallVersion, ClassPathIsTheLibraryWalkPlusTheClientJar) {
  for (const char* id : {"1.20.1", "1.7.10"}) {
    SCOPED_TRACE(id);
    InstallWorld world(id);
    // The machine has Java 17 only; it stands in for the 8 that 1.7.10 asks.
    const fs::path java = machine_java(17);
    std::vector<JavaInstall> installs{{java, 8}, {java, 17}};
    world.seams.java.installed = [&]() -> const std::vector<JavaInstall>& { return installs; };

    auto installed = world.install(id, "vanilla");
    ASSERT_TRUE(installed) << installed.error();
    std::vector<fs::path> walked = world.walked_libraries();
    std::vector<fs::path> class_path = installed->class_path;
    ASSERT_FALSE(class_path.empty());
    EXPECT_EQ(class_path.back(),
              world.game() / "versions" / utf8_path(id) / utf8_path(std::string(id) + ".jar"));
    class_path.pop_back();
    EXPECT_EQ(class_path, walked);
    EXPECT_EQ(std::set<fs::path>(installed->class_path.begin(), installed->class_path.end()).size(),
              installed->class_path.size());
    for (const auto& file : installed->class_path) EXPECT_TRUE(fs::is_regular_file(file)) << file;
    EXPECT_EQ(installed->java, java);
    EXPECT_TRUE(installed->version.contains(kLog4jArgKey));
  }
}

TEST(InstallVersion, VersionTextsAreCheckedBeforeAnything) {
  InstallWorld world("1.20.1");
  struct Case {
    std::string game;
    std::optional<std::string> loader_version;
    std::string error;
  };
  const std::vector<Case> cases{
      {"1..20", {}, "Некорректная версия игры «1..20»"},
      {"1.20/1", {}, "Некорректная версия игры «1.20/1»"},
      {"", {}, "Некорректная версия игры «»"},
      {"1.20.1", "0.14 21", "Некорректная версия загрузчика «0.14 21»"},
  };
  for (const auto& c : cases) {
    auto refused = world.install(c.game, "vanilla", c.loader_version);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), c.error);
  }
  EXPECT_TRUE(world.sink.events().empty());
  EXPECT_EQ(world.vendor.count_all(), 0u);
}

}  // namespace
}  // namespace zelvik
