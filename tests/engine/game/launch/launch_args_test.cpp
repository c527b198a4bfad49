/*
 * Checks the complete argument list handed to Java, from single placeholders up to whole command
 * lines for real version descriptions. Small wrappers fix the folders, class path and player name,
 * so a test varies just the description, identity or platform. Expected lists are put together
 * from helper functions in the order the game needs: JVM arguments, main class, game arguments.
 * Loader arguments go to the end of the JVM part and of the game part.
 */
#include "engine/game/launch/launch_args.hpp"

#include <gtest/gtest.h>

#include "engine/game/launch/player_name.hpp"
#include "support/services/fixture_json.hpp"

namespace zelvik {
namespace {

using nlohmann::json;
using test::fixture_json;
using Args = std::vector<std::string>;

// Filled by position: game folder, assets, natives, libraries. The paths keep forward slashes in
// the Windows cases too, so the class path separator is what differs there.
const LaunchFolders kFolders{"/g/profiles/zelvik-rp", "/g/assets", "/g/versions/1.20.1/natives",
                             "/g/libraries"};
// The client jar stands last, and ${primary_jar} is expected to resolve to this entry.
const std::vector<std::filesystem::path> kClassPath{"/g/libraries/a.jar", "/g/libraries/b.jar",
                                                    "/g/versions/1.20.1/1.20.1.jar"};
// The offline UUID of Player1. It belongs to that name alone, so changing the name in the wrappers
// means changing this value and the spelled-out copies in the identity table.
constexpr const char* kPlayer1Uuid = "681f539b-8bb8-3f85-85e5-a2945f6c6539";

Args launch(const json& version, const LaunchIdentity& identity, const Platform& platform,
            std::string_view main_class = "net.minecraft.client.main.Main") {
  return build_launch_args(version, main_class, kClassPath, "Player1", kFolders, identity, platform);
}

// Fills placeholders in one argument without building a command line. The platform is fixed to
// Linux, so class paths in these expectations are joined with a colon.
std::string substitute(const json& version, std::string_view argument,
                       const LaunchFolders& folders = kFolders, std::string_view player = "Player1",
                       const LaunchIdentity& identity = {}) {
  const LaunchPlaceholders context(version, kClassPath, player, folders, identity, kLinuxPlatform);
  return substitute_launch_placeholders(context, argument);
}

TEST(OfflineUuid, NameBasedVersionThree) {
  // The third group starts with 3, the version digit of a name-based MD5 UUID. The result depends
  // on nothing but the name, so a player keeps the same identity between offline launches.
  EXPECT_EQ(offline_player_uuid("Player1"), kPlayer1Uuid);
  EXPECT_EQ(offline_player_uuid("Notch"), "b50ad385-829d-3141-a216-7e7d7539ba7f");
}

TEST(LaunchIdentity, TokenUuidAndUserType) {
  struct Case {
    LaunchIdentity identity;
    const char* expected;  // uuid | token | xuid | user type | session
  };
  // The token decides between online and offline. In the last row a UUID is present but the token
  // is empty, so 0123 is ignored and the offline UUID, token 0 and type legacy are used. An empty
  // xuid becomes 0, and the session is always built from the resulting token and UUID.
  const Case cases[] = {
      {{},
       "681f539b-8bb8-3f85-85e5-a2945f6c6539|0|0|legacy|token:0:681f539b-8bb8-3f85-85e5-"
       "a2945f6c6539"},
      {{"tok", "0123", "x1"}, "0123|tok|x1|msa|token:tok:0123"},
      // A token without a UUID still plays online, with the offline UUID.
      {{"tok", "", ""},
       "681f539b-8bb8-3f85-85e5-a2945f6c6539|tok|0|msa|token:tok:681f539b-8bb8-3f85-85e5-"
       "a2945f6c6539"},
      {{"", "0123", ""},
       "681f539b-8bb8-3f85-85e5-a2945f6c6539|0|0|legacy|token:0:681f539b-8bb8-3f85-85e5-"
       "a2945f6c6539"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(substitute(json::object(),
                         "${auth_uuid}|${auth_access_token}|${auth_xuid}|${user_type}|${auth_session}",
                         kFolders, "Player1", c.identity),
              c.expected);
  }
}

TEST(Placeholders, FilledInOnePassNeverExpandedAgain) {
  const auto version = json::parse(R"({"id":"1.20.1","type":"snapshot","assetIndex":{"id":"5"}})");
  LaunchFolders tricky = kFolders;
  // A second pass over the result would find this text inside the inserted folder and replace it
  // with the token.
  tricky.game_dir = "/home/${auth_access_token}/game";
  const LaunchIdentity identity{"secret-token", "0123", ""};
  // A folder name that looks like a placeholder must not receive the token.
  EXPECT_EQ(substitute(version, "--gameDir=${game_directory}", tricky, "Player1", identity),
            "--gameDir=/home/${auth_access_token}/game");
  // The same rule for the player name: text that came from a value is copied as it is, even if it
  // has the shape of a known placeholder.
  EXPECT_EQ(substitute(version, "${auth_player_name}", kFolders, "$te${version_name}ve"),
            "$te${version_name}ve");

  // Unknown names and an unclosed ${ are left as written. In "${${auth_xuid}}" the outer part
  // names nothing known, so its "${" is copied, the inner placeholder becomes 0 and the last brace
  // follows, giving "${0}". Lone dollar signs are kept as well.
  const std::pair<const char*, const char*> cases[] = {
      {"${version_name}/${version_type}/${assets_index_name}", "1.20.1/snapshot/5"},
      {"${classpath}", "/g/libraries/a.jar:/g/libraries/b.jar:/g/versions/1.20.1/1.20.1.jar"},
      {"${primary_jar}${classpath_separator}", "/g/versions/1.20.1/1.20.1.jar:"},
      {"${library_directory}|${natives_directory}|${assets_root}|${game_assets}",
       "/g/libraries|/g/versions/1.20.1/natives|/g/assets|/g/assets"},
      {"${user_properties}${user_property_map}${profile_name}${clientid}", "{}{}ZelvikRPzelvik-rp"},
      {"${launcher_name}/${launcher_version}", "ZelvikRPLauncher/0.1"},
      {"${resolution_width} ${unknown", "${resolution_width} ${unknown"},
      {"${${auth_xuid}}", "${0}"},
      {"$${auth_xuid}$", "$0$"},
  };
  for (const auto& [argument, filled] : cases) EXPECT_EQ(substitute(version, argument), filled) << argument;
  // With an empty description the name and asset index become empty text, while the type falls
  // back to release.
  EXPECT_EQ(substitute(json::object(), "${version_name}|${version_type}|${assets_index_name}"), "|release|");
}

Args concat(std::initializer_list<Args> parts) {
  Args all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Holds for an empty identity only: token 0, xuid 0 and user type legacy. The Fabric test reuses
// it unchanged, because that loader is expected to add no game arguments.
Args vanilla_1201_game_args() {
  return {"--username",    "Player1",   "--version",     "1.20.1",    "--gameDir", "/g/profiles/zelvik-rp",
          "--assetsDir",   "/g/assets", "--assetIndex",  "5",         "--uuid",    kPlayer1Uuid,
          "--accessToken", "0",         "--clientId",    "zelvik-rp", "--xuid",    "0",
          "--userType",    "legacy",    "--versionType", "release"};
}

// The natives folder goes into four properties. The class path is a parameter because it is the
// one part of this tail that differs between platforms.
Args vanilla_1201_jvm_tail(std::string_view class_path) {
  const std::string natives = "/g/versions/1.20.1/natives";
  return {"-Djava.library.path=" + natives,
          "-Djna.tmpdir=" + natives,
          "-Dorg.lwjgl.system.SharedLibraryExtractPath=" + natives,
          "-Dio.netty.native.workdir=" + natives,
          "-Dminecraft.launcher.brand=ZelvikRPLauncher",
          "-Dminecraft.launcher.version=0.1",
          "-cp",
          std::string(class_path)};
}

std::string class_path_text(const Platform& platform) {
  const std::string sep(platform.classpath_separator);
  return "/g/libraries/a.jar" + sep + "/g/libraries/b.jar" + sep + "/g/versions/1.20.1/1.20.1.jar";
}

// The vanilla 1.20.1 JVM arguments: on Windows the vendor's own heap-dump option
// for its Intel driver trick; everywhere the 32-bit stack size (x86 applies on
// 64-bit). Feature-guarded arguments never appear.
Args vanilla_1201_jvm_args(const Platform& platform) {
  Args head;
  // Compares addresses, not contents, so callers must pass the global kWindowsPlatform itself; a
  // copy of it would be treated as any other platform.
  if (&platform == &kWindowsPlatform) {
    head.push_back(
        "-XX:HeapDumpPath=MojangTricksIntelDriversForPerformance_javaw.exe_minecraft.exe.heapdump");
  }
  head.push_back("-Xss1M");
  return concat({head, vanilla_1201_jvm_tail(class_path_text(platform))});
}

TEST(BuildLaunchArgs, Real120ForWindowsAndLinux) {
  const auto version = fixture_json("mojang/versions/1.20.1.json");
  for (const Platform* platform : {&kWindowsPlatform, &kLinuxPlatform}) {
    // The whole list is compared, so an extra, missing or reordered argument fails, including one
    // whose rule should have excluded it.
    EXPECT_EQ(launch(version, {}, *platform), concat({vanilla_1201_jvm_args(*platform),
                                                      {"net.minecraft.client.main.Main"},
                                                      vanilla_1201_game_args()}))
        << platform->os_name;
  }
}

TEST(BuildLaunchArgs, RealFabricMergedOnto120) {
  MergedVersion merged = fixture_json("mojang/versions/1.20.1.json");
  // Changes the merged description in place. The loader's JVM argument is then expected after the
  // vanilla ones and right before the main class.
  merge_loader_arguments(merged, fixture_json("fabric/fabric-loader-0.14.21-1.20.1.json"));
  const std::string knot = "net.fabricmc.loader.impl.launch.knot.KnotClient";
  for (const Platform* platform : {&kWindowsPlatform, &kLinuxPlatform}) {
    // The -DFabricMcEmu value has a space at both ends and must stay one argument; splitting or
    // trimming it would break the match.
    EXPECT_EQ(launch(merged, {}, *platform, knot),
              concat({vanilla_1201_jvm_args(*platform),
                      {"-DFabricMcEmu= net.minecraft.client.main.Main ", knot},
                      vanilla_1201_game_args()}))
        << platform->os_name;
  }
}

TEST(BuildLaunchArgs, LoaderArgumentsAreCleanedAndAppended) {
  auto merged = json::parse(R"({"id":"1.20.1","arguments":{"game":["--a"]}})");
  // On the JVM side -cp goes with its x.jar, the agent option is removed, ${version_name} becomes
  // 1.20.1 and the osx rule does not match Windows; the entry without rules is accepted. On the
  // game side --demo needs a feature that is not set. The values that are not text, namely 7, the
  // object and 42, together leave a single empty argument.
  merged[kFabricArgumentsKey] = json::parse(R"({
    "jvm":["-cp","x.jar","-Dfoo=${version_name}","-javaagent:evil.jar",
           {"rules":[{"action":"allow","os":{"name":"osx"}}],"value":"-Dmac=1"},
           {"value":["--add-opens","java.base/java.lang=ALL-UNNAMED"]}],
    "game":["--b",{"rules":[{"action":"allow","features":{"is_demo_user":true}}],"value":"--demo"},
            {"value":["--c",7]},{"value":{"x":1}},42]})");
  // No "jvm" in the vanilla arguments: no JVM defaults at all.
  EXPECT_EQ(launch(merged, {}, kWindowsPlatform, "Main"),
            (Args{"-Dfoo=1.20.1", "--add-opens", "java.base/java.lang=ALL-UNNAMED", "Main", "--a", "--b",
                  "--c", ""}));
}

TEST(BuildLaunchArgs, Real1710OldForm) {
  auto version = fixture_json("mojang/versions/1.7.10.json");
  // Set on the description directly instead of through a merge, to show that loader arguments are
  // also honoured for a version in the old form: --tweak lands after all the vanilla game
  // arguments.
  version[kFabricArgumentsKey] = json::parse(R"({"jvm":["-Dloader=1"],"game":["--tweak"]})");
  const LaunchIdentity identity{"tok", "0123", ""};
  for (const Platform* platform : {&kWindowsPlatform, &kLinuxPlatform}) {
    // The old form brings no JVM list, so a short built-in one is used: natives path, -cp and
    // class path. The natives folder still says 1.20.1 because it comes from the fixed folders,
    // not from the description.
    EXPECT_EQ(launch(version, identity, *platform), (Args{"-Djava.library.path=/g/versions/1.20.1/natives",
                                                          "-cp",
                                                          class_path_text(*platform),
                                                          "-Dloader=1",
                                                          "net.minecraft.client.main.Main",
                                                          "--username",
                                                          "Player1",
                                                          "--version",
                                                          "1.7.10",
                                                          "--gameDir",
                                                          "/g/profiles/zelvik-rp",
                                                          "--assetsDir",
                                                          "/g/assets",
                                                          "--assetIndex",
                                                          "1.7.10",
                                                          "--uuid",
                                                          "0123",
                                                          "--accessToken",
                                                          "tok",
                                                          "--userProperties",
                                                          "{}",
                                                          "--userType",
                                                          "msa",
                                                          "--tweak"}))
        << platform->os_name;
  }
}

TEST(BuildLaunchArgs, Real164LegacyAssetsAndSession) {
  auto version = fixture_json("mojang/versions/1.6.4.json");
  // Takes the place of the assets folder for ${game_assets}, which is why --assetsDir below shows
  // this path and not /g/assets.
  version[kGameAssetsKey] = "/g/assets/virtual/legacy";
  const auto args = launch(version, {}, kLinuxPlatform);
  // Skips the three built-in JVM arguments, so the comparison starts at the main class; the class
  // path among them is checked separately below.
  EXPECT_EQ(Args(args.begin() + 3, args.end()),
            (Args{"net.minecraft.client.main.Main", "--username", "Player1", "--session",
                  std::string("token:0:") + kPlayer1Uuid, "--version", "1.6.4", "--gameDir",
                  "/g/profiles/zelvik-rp", "--assetsDir", "/g/assets/virtual/legacy"}));
  EXPECT_EQ(args[2], "/g/libraries/a.jar:/g/libraries/b.jar:/g/versions/1.20.1/1.20.1.jar");
}

TEST(BuildLaunchArgs, DescriptionWithoutArgumentsOfEitherForm) {
  // The empty class path is still passed as an argument of its own. Without it Java would take
  // Main as the value of -cp.
  EXPECT_EQ(build_launch_args(json::object(), "Main", {}, "P", kFolders, {}, kLinuxPlatform),
            (Args{"-Djava.library.path=/g/versions/1.20.1/natives", "-cp", "", "Main"}));
}

}  // namespace
}  // namespace zelvik
