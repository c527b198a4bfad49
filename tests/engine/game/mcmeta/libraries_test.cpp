/*
 * Pins down how libraries named in a game version description become files on disk and entries on
 * the class path. Descriptions, real ones from fixtures or small ones written inline, go through
 * select_libraries for a given platform, which returns plain libraries and native jars separately
 * or ends with an error. Loader libraries that are listed by coordinate get their relative path
 * from maven_path, and put_classpath_entry files each jar under a key that leaves the version out.
 * The Fabric test runs this chain from end to end, so a change in the path layout shows up there
 * as well as in the tables.
 */
#include "engine/game/mcmeta/libraries.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/utf8_path.hpp"
#include "engine/game/mcmeta/class_path.hpp"
#include "support/services/fixture_json.hpp"

namespace zelvik {
namespace {

using nlohmann::json;
using test::fixture_json;

const std::filesystem::path kLibraries = "/games/zelvik/libraries";

// Runs the selection for tests that expect it to succeed. The message after << is evaluated only
// when the expectation fails, so error() is not asked of a successful result. On failure an empty
// selection is returned, and the calling test goes on to report its own mismatches.
LibrarySelection walk(const json& version, const Platform& platform) {
  auto selection = select_libraries(version, kLibraries, platform);
  EXPECT_TRUE(selection.has_value()) << selection.error();
  return selection.value_or(LibrarySelection{});
}

template <class Item>
std::vector<std::string> paths_of(const std::vector<Item>& items) {
  std::vector<std::string> paths;
  for (const auto& item : items) {
    // A native library keeps its path one level down, in download, so the two item types need
    // different code. The choice must be made with if constexpr: with a plain if both branches
    // would be compiled for each type, and one of them would name a missing member.
    if constexpr (std::is_same_v<Item, NativeLibrary>) {
      paths.push_back(item.download.path);
    } else {
      paths.push_back(item.path);
    }
  }
  return paths;
}

// The native artifacts of a modern description: libraries whose path names a
// "natives-" classifier.
std::vector<std::string> native_artifacts(const LibrarySelection& selection) {
  std::vector<std::string> found;
  for (const auto& library : selection.libraries) {
    // The epoll jars carry a system and processor suffix such as linux-x86_64 instead of a
    // "natives-" word, so they have to be matched by artifact name.
    if (library.path.find("-natives-") != std::string::npos ||
        library.path.find("netty-transport-native-epoll") != std::string::npos) {
      // Keeps the file name alone. For a path without a slash rfind gives npos, and adding 1 wraps
      // to 0, which leaves the whole text.
      found.push_back(library.path.substr(library.path.rfind('/') + 1));
    }
  }
  return found;
}

TEST(MavenPath, Table) {
  // Dots become folders in the group but stay as they are in the artifact and version. Parts that
  // are absent count as empty text and are not an error, so "a:b" yields an empty version folder
  // and the file name "b-.jar". A fifth part is ignored. The extension starts after the first "@",
  // which is why "@zip@x" ends up as ".zip@x", and it is "jar" when no "@" is given.
  const std::pair<const char*, const char*> cases[] = {
      {"net.fabricmc:fabric-loader:0.15.11", "net/fabricmc/fabric-loader/0.15.11/fabric-loader-0.15.11.jar"},
      {"a:b:c:natives-windows@zip", "a/b/c/b-c-natives-windows.zip"},
      {"a:b", "a/b//b-.jar"},
      {"a", "a///-.jar"},
      {"org.ow2.asm:asm:9.5:sources:extra", "org/ow2/asm/asm/9.5/asm-9.5-sources.jar"},
      {"net.neoforged:neoforge:21.1.77:client@jar",
       "net/neoforged/neoforge/21.1.77/neoforge-21.1.77-client.jar"},
      {"de.oceanlabs.mcp:mcp_config:1.20.1-20230612.114412@zip@x",
       "de/oceanlabs/mcp/mcp_config/1.20.1-20230612.114412/"
       "mcp_config-1.20.1-20230612.114412.zip@x"},
  };
  for (const auto& [coordinate, path] : cases) EXPECT_EQ(maven_path(coordinate), path) << coordinate;
}

TEST(ClassPath, KeysIgnoreTheVersionButKeepTheClassifier) {
  // The last two path parts are taken as version folder and file name. What follows
  // "artifact-version" in the file name is added to the key, less a final ".jar":
  // "lwjgl-3.3.1-natives-windows.jar" leaves "-natives-windows", while ".zip" stays. A file name
  // that does not begin that way adds nothing, as with "other-name.jar". With fewer than three
  // parts there is no version folder to drop, so the path itself is the key.
  const std::pair<const char*, const char*> cases[] = {
      {"org/ow2/asm/asm/9.3/asm-9.3.jar", "org/ow2/asm/asm"},
      {"org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-windows.jar", "org/lwjgl/lwjgl-natives-windows"},
      {"org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.zip", "org/lwjgl/lwjgl.zip"},
      {"g/a/1/other-name.jar", "g/a"},
      {"a/b.jar", "a/b.jar"},
      {"x.jar", "x.jar"},
      {"a/b/c", "a"},
  };
  for (const auto& [path, key] : cases) EXPECT_EQ(classpath_key(path), key) << path;
}

TEST(ClassPath, LoaderLibraryTakesThePlaceOfTheGamesOlderOne) {
  ClassPathStore store;
  // The first and last puts share the key "org/ow2/asm/asm", so four puts leave three entries. The
  // newer file takes over the first position instead of going to the end, and the natives jar
  // survives beside lwjgl.jar because its classifier is part of the key.
  put_classpath_entry(store, "org/ow2/asm/asm/9.3/asm-9.3.jar", "/l/asm-9.3.jar");
  put_classpath_entry(store, "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar", "/l/lwjgl.jar");
  put_classpath_entry(store, "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-windows.jar", "/l/nat.jar");
  put_classpath_entry(store, "org/ow2/asm/asm/9.6/asm-9.6.jar", "/l/asm-9.6.jar");
  EXPECT_EQ(classpath_files(store),
            (std::vector<std::filesystem::path>{"/l/asm-9.6.jar", "/l/lwjgl.jar", "/l/nat.jar"}));
}

TEST(ClassPath, RealFabricLibrariesJoinTheVanillaClassPath) {
  const auto selection = walk(fixture_json("mojang/versions/1.20.1.json"), kWindowsPlatform);
  ClassPathStore store;
  for (const auto& library : selection.libraries) put_classpath_entry(store, library.path, library.file);
  const size_t vanilla = store.size();
  // The sums further down count on this: if two game libraries shared a key, the later one would
  // replace the earlier and the store would be shorter than the selection.
  ASSERT_EQ(vanilla, selection.libraries.size()) << "vanilla keys are unique";

  const auto fabric = fixture_json("fabric/fabric-loader-0.14.21-1.20.1.json");
  for (const auto& library : fabric["libraries"]) {
    const auto path = maven_path(library["name"].get<std::string>());
    put_classpath_entry(store, path, kLibraries / utf8_path(path));
  }
  // Fabric brings its own asm and mixin, none of which the game has.
  EXPECT_EQ(store.size(), vanilla + fabric["libraries"].size());
  // New keys are appended, so the last library of the Fabric list that brings a new key is at the
  // back. The replacement below is checked at the same position.
  EXPECT_EQ(store.back().second, kLibraries / "net/fabricmc/fabric-loader/0.14.21/fabric-loader-0.14.21.jar");
  // A newer loader build replaces the older one in place.
  put_classpath_entry(store, "net/fabricmc/fabric-loader/0.16.14/fabric-loader-0.16.14.jar", "/new");
  EXPECT_EQ(store.size(), vanilla + fabric["libraries"].size());
  EXPECT_EQ(store.back().second, "/new");
}

TEST(LibraryWalk, Modern120SelectsEachPlatformsNativeArtifacts) {
  const auto version = fixture_json("mojang/versions/1.20.1.json");
  const auto windows = walk(version, kWindowsPlatform);
  const auto linux = walk(version, kLinuxPlatform);

  // In this description natives are ordinary library entries chosen by their rules, so the
  // separate natives list, which is filled from "natives" maps, stays empty on both systems.
  EXPECT_TRUE(windows.natives.empty());
  EXPECT_TRUE(linux.natives.empty());
  // The order matters, since whole vectors are compared: it is the order of the entries in the
  // description, with plain lwjgl last.
  const std::vector<std::string> lwjgl_parts = {
      "lwjgl-glfw", "lwjgl-jemalloc", "lwjgl-openal", "lwjgl-opengl", "lwjgl-stb", "lwjgl-tinyfd", "lwjgl"};
  std::vector<std::string> windows_natives;
  std::vector<std::string> linux_natives;
  for (const auto& part : lwjgl_parts) {
    // Rules here tell systems apart, not processors. The arm64 and x86 jars are therefore selected
    // on Windows along with the plain one, just as the aarch_64 epoll jar is on Linux.
    for (const char* kind : {"natives-windows", "natives-windows-arm64", "natives-windows-x86"}) {
      windows_natives.push_back(part + "-3.3.1-" + kind + ".jar");
    }
    linux_natives.push_back(part + "-3.3.1-natives-linux.jar");
  }
  // Put in front because the netty entries come before the LWJGL ones in the selection.
  linux_natives.insert(linux_natives.begin(), {"netty-transport-native-epoll-4.1.82.Final-linux-aarch_64.jar",
                                               "netty-transport-native-epoll-4.1.82.Final-linux-x86_64.jar"});
  EXPECT_EQ(native_artifacts(windows), windows_natives);
  EXPECT_EQ(native_artifacts(linux), linux_natives);

  // 88 libraries: 43 for every system, 1 macOS bridge, 2 Linux-only epoll
  // jars, and per LWJGL part 1 Linux, 2 macOS and 3 Windows natives.
  EXPECT_EQ(version["libraries"].size(), 88u);
  // 43 shared jars and 7 parts with 3 natives give 64 on Windows; Linux gets 43 + 2 + 7 = 52. The
  // total also adds up: 43 + 1 + 2 + 7 * 6 = 88.
  EXPECT_EQ(windows.libraries.size(), 43u + 7 * 3);
  EXPECT_EQ(linux.libraries.size(), 43u + 2 + 7);

  const auto& first = windows.libraries.front();
  EXPECT_EQ(first.path, "com/github/oshi/oshi-core/6.2.2/oshi-core-6.2.2.jar")
      << "the macOS-only java-objc-bridge is skipped";
  EXPECT_EQ(first.url, "https://libraries.minecraft.net/" + first.path);
  EXPECT_EQ(first.file, kLibraries / utf8_path(first.path));
  EXPECT_EQ(first.sha1, "54f5efc19bca95d709d9a37d19ffcbba3d21c1a6");
  EXPECT_EQ(first.size, 947865u);
}

TEST(LibraryWalk, OldNativesMapsForWindowsAndLinux) {
  const auto version = fixture_json("mojang/versions/1.7.10.json");
  const auto windows = walk(version, kWindowsPlatform);
  const auto linux = walk(version, kLinuxPlatform);

  EXPECT_EQ(paths_of(windows.natives),
            (std::vector<std::string>{
                "org/lwjgl/lwjgl/lwjgl-platform/2.9.1/lwjgl-platform-2.9.1-natives-windows.jar",
                "net/java/jinput/jinput-platform/2.0.5/jinput-platform-2.0.5-natives-windows.jar",
                "tv/twitch/twitch-platform/5.16/twitch-platform-5.16-natives-windows-64.jar",
                "tv/twitch/twitch-external-platform/4.5/"
                "twitch-external-platform-4.5-natives-windows-64.jar",
            }));
  // Twitch is disallowed on Linux, and its external part is Windows-only.
  EXPECT_EQ(paths_of(linux.natives),
            (std::vector<std::string>{
                "org/lwjgl/lwjgl/lwjgl-platform/2.9.1/lwjgl-platform-2.9.1-natives-linux.jar",
                "net/java/jinput/jinput-platform/2.0.5/jinput-platform-2.0.5-natives-linux.jar",
            }));

  // Index 2 follows from the order checked above. The "extract" object is handed on unchanged as
  // JSON.
  const auto& twitch = windows.natives[2];
  EXPECT_EQ(twitch.extract, json::parse(R"({"exclude":["META-INF/"]})"));
  EXPECT_EQ(twitch.download.sha1, "39d0c3d363735b4785598e0e7fbf8297c706a9f9");
  EXPECT_EQ(twitch.download.size, 463390u);
  EXPECT_EQ(twitch.download.file, kLibraries / utf8_path(twitch.download.path));

  // Native-only entries have no artifact: the class path gets the 29 others
  // (twitch itself included on both systems).
  EXPECT_EQ(windows.libraries.size(), 29u);
  // The comparison covers order and whole entries: for this version the two systems differ in
  // their native jars alone.
  EXPECT_EQ(windows.libraries, linux.libraries);
}

TEST(LibraryWalk, OperatingSystemVersionRulesAreNotLookedAt) {
  const auto windows = walk(fixture_json("mojang/versions/1.6.4.json"), kWindowsPlatform);
  const auto paths = paths_of(windows.libraries);
  // The system name decides on both sides. Rules aimed at one macOS release name "osx", so they do
  // not apply on Windows whatever their version pattern says: 2.9.0 stays in and the nightly build
  // stays out.
  EXPECT_NE(std::ranges::find(paths, "org/lwjgl/lwjgl/lwjgl/2.9.0/lwjgl-2.9.0.jar"), paths.end());
  EXPECT_TRUE(std::ranges::none_of(paths, [](const std::string& path) {
    return path.find("2.9.1-nightly") != std::string::npos;
  })) << "the macOS 10.5 builds stay out";
  EXPECT_EQ(paths_of(windows.natives).at(1),
            "org/lwjgl/lwjgl/lwjgl-platform/2.9.0/lwjgl-platform-2.9.0-natives-windows.jar");
}

TEST(LibraryWalk, ClassifiersWithoutAMatchingNativesKeyAreIgnored) {
  // 1.16.5: LWJGL 3.2.1 is macOS-only, 3.2.2 maps Windows and Linux natives.
  const auto v1165 = fixture_json("mojang/versions/1.16.5.json");
  // Having a classifier download is not enough for a native jar. The entry's "natives" map must
  // name one for the platform, and the walk then looks up that classifier.
  EXPECT_EQ(paths_of(walk(v1165, kWindowsPlatform).natives),
            (std::vector<std::string>{
                "org/lwjgl/lwjgl/3.2.2/lwjgl-3.2.2-natives-windows.jar",
                "com/mojang/text2speech/1.11.3/text2speech-1.11.3-natives-windows.jar",
            }));
  EXPECT_EQ(paths_of(walk(v1165, kLinuxPlatform).natives),
            (std::vector<std::string>{
                "org/lwjgl/lwjgl/3.2.2/lwjgl-3.2.2-natives-linux.jar",
                "com/mojang/text2speech/1.11.3/text2speech-1.11.3-natives-linux.jar",
            }));

  // 1.12.2: "tests" classifiers and a text2speech entry without a natives map
  // give no native jar; lwjgl-platform is both an artifact and a native jar.
  const auto v1122 = walk(fixture_json("mojang/versions/1.12.2.json"), kWindowsPlatform);
  EXPECT_EQ(paths_of(v1122.natives),
            (std::vector<std::string>{
                "org/lwjgl/lwjgl/lwjgl-platform/2.9.4-nightly-20150209/"
                "lwjgl-platform-2.9.4-nightly-20150209-natives-windows.jar",
                "com/mojang/text2speech/1.10.3/text2speech-1.10.3-natives-windows.jar",
            }));
  EXPECT_EQ(v1122.libraries.size(), 4u);
}

TEST(LibraryWalk, EntriesWithMissingOrWrongPartsContributeNothing) {
  // Just two entries survive. "odd numbers" is kept because size and sha1 are optional: a value of
  // the wrong type is read as absent. In the last entry "${arch}" becomes "64", which leads to the
  // classifier "natives-windows-64". The others drop out without an error: an empty rules array
  // allows nothing, a url or a text path is missing, the element is no object, or no classifier
  // fits Windows.
  const auto version = json::parse(R"({"libraries":[
    {"name":"empty rules","rules":[],"downloads":{"artifact":{"path":"a/1.jar","url":"u"}}},
    {"name":"no url","downloads":{"artifact":{"path":"a/2.jar"}}},
    {"name":"path not text","downloads":{"artifact":{"path":3,"url":"u"}}},
    {"name":"odd numbers","downloads":{"artifact":{"path":"a/4.jar","url":"u","size":1.5,"sha1":7}}},
    "not an object",
    {"natives":{"osx":"natives-osx"},"downloads":{"classifiers":{"natives-osx":{"path":"n/1","url":"u"}}}},
    {"natives":{"windows":"natives-windows"},"downloads":{"classifiers":{}}},
    {"natives":{"windows":"natives-windows-${arch}"},
     "downloads":{"classifiers":{"natives-windows-64":{"path":"n/2.jar","url":"u","size":5}}}}
  ]})");
  const auto selection = walk(version, kWindowsPlatform);
  ASSERT_EQ(selection.libraries.size(), 1u);
  // The fields run size, path, url, file, sha1, so the two nullopt values are the fractional size
  // and the numeric sha1.
  EXPECT_EQ(selection.libraries[0],
            (LibraryDownload{std::nullopt, "a/4.jar", "u", kLibraries / "a/4.jar", std::nullopt}));
  ASSERT_EQ(selection.natives.size(), 1u);
  // The trailing null JSON value stands for an entry without "extract".
  EXPECT_EQ(selection.natives[0],
            (NativeLibrary{{5u, "n/2.jar", "u", kLibraries / "n/2.jar", std::nullopt}, json()}));
  // A "libraries" value that is not an array counts as an empty list, and the walk still succeeds.
  EXPECT_TRUE(walk(json::parse(R"({"libraries":{}})"), kWindowsPlatform).libraries.empty());
}

TEST(LibraryWalk, AFileOutsideTheLibrariesFolderEndsTheWalk) {
  // Unlike an incomplete entry, which is skipped, a path that leaves the folder fails the whole
  // selection, and native jars are held to the same rule. "a/../../n.jar" goes down one folder and
  // up two, so it ends one level above the root even though it does not start with "..".
  const std::pair<const char*, const char*> cases[] = {
      {R"({"downloads":{"artifact":{"path":"../x.jar","url":"u"}}})",
       "Небезопасный путь «../x.jar»: выход вверх по дереву"},
      {R"({"downloads":{"artifact":{"path":"/etc/x.jar","url":"u"}}})",
       "Небезопасный путь «/etc/x.jar»: абсолютный путь"},
      {R"({"downloads":{"artifact":{"path":"","url":"u"}}})", "Небезопасный путь «»: пустой путь"},
      {R"({"natives":{"windows":"n"},"downloads":{"classifiers":{"n":{"path":"a/../../n.jar","url":"u"}}}})",
       "Небезопасный путь «a/../../n.jar»: выход вверх по дереву"},
  };
  for (const auto& [library, reason] : cases) {
    // One key and value pair in the outer braces makes an object. json::array spells out that the
    // single parsed library is wrapped in a list.
    const auto version = json{{"libraries", json::array({json::parse(library)})}};
    auto selection = select_libraries(version, kLibraries, kWindowsPlatform);
    ASSERT_FALSE(selection.has_value()) << library;
    EXPECT_EQ(selection.error(), std::string("Описание версии ссылается на библиотеку вне папки: ") + reason);
  }
}

}  // namespace
}  // namespace zelvik
