/*
 * Checks how a loader version becomes installer addresses and version ids, how published version
 * lists are filtered and ordered, and how an installed version is found on disk. Many tests call
 * functions with literal input and compare the exact result. The LoaderListFetch tests follow the
 * longer path: a local maven answers for the list address, unusable entries are dropped and the
 * rest become candidates, with the built-in table as a fallback in some cases. The last test fills
 * a versions folder and sets write times by hand, because the newest match wins.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <utility>

#include "base/utf8_path.hpp"
#include "engine/game/loaders/installed_loader.hpp"
#include "engine/game/loaders/installer_candidates.hpp"
#include "engine/game/loaders/installer_sources.hpp"
#include "engine/game/loaders/known_installers.hpp"
#include "engine/game/loaders/loader_version_lists.hpp"
#include "engine/game/loaders/version_keys.hpp"
#include "support/answers/failure_text.hpp"
#include "support/files/temp_dir.hpp"
#include "support/files/write_time.hpp"
#include "support/game/fixture_installer.hpp"

namespace zelvik {
namespace {

namespace fs = std::filesystem;
using test::LoaderMaven;
using test::TempDir;

const std::string kForge = "https://maven.minecraftforge.net/net/minecraftforge/forge";
const std::string kNeo = "https://maven.neoforged.net/releases/net/neoforged";

TEST(InstallerSources, IdsAndBothForgeLayouts) {
  // The second layout repeats the game version after the build, in the folder and in the file
  // name. Both share one version id, so the id alone does not tell which address was used.
  EXPECT_EQ(forge_installer_source("1.20.1", "47.4.0"),
            (std::vector<InstallerCandidate>{
                {kForge + "/1.20.1-47.4.0/forge-1.20.1-47.4.0-installer.jar", "1.20.1-forge-47.4.0"},
                {kForge + "/1.20.1-47.4.0-1.20.1/forge-1.20.1-47.4.0-1.20.1-installer.jar", "1.20.1-forge-47.4.0"},
            }));
  EXPECT_EQ(forge_installer_source("1.7.10", "10.13.4.1614")[1].url,
            kForge + "/1.7.10-10.13.4.1614-1.7.10/forge-1.7.10-10.13.4.1614-1.7.10-installer.jar");

  struct Row {
    std::string mc, v, url, id;
  };
  // For 1.20.1 NeoForge uses the artifact forge and puts the game version before the build; the
  // 1.21.1 row uses neoforge and the bare build. A version that already carries the 1.20.1- prefix
  // does not get it twice.
  for (const auto& row : std::vector<Row>{
           {"1.21.1", "21.1.251", kNeo + "/neoforge/21.1.251/neoforge-21.1.251-installer.jar", "neoforge-21.1.251"},
           {"1.20.1", "47.1.106", kNeo + "/forge/1.20.1-47.1.106/forge-1.20.1-47.1.106-installer.jar",
            "1.20.1-forge-47.1.106"},
           {"1.20.1", "1.20.1-47.1.106", kNeo + "/forge/1.20.1-47.1.106/forge-1.20.1-47.1.106-installer.jar",
            "1.20.1-forge-47.1.106"},
       }) {
    EXPECT_EQ(neoforge_installer_source(row.mc, row.v), (InstallerCandidate{row.url, row.id})) << row.v;
  }
  EXPECT_EQ(loader_version_id(InstallerLoader::neoforge, "1.20.1", "1.20.1-47.1.106"), "1.20.1-forge-47.1.106");
  EXPECT_EQ(loader_version_id(InstallerLoader::forge, "1.20.1", "47.4.10"), "1.20.1-forge-47.4.10");
}

TEST(InstallerSources, FolderNamesReadBack) {
  struct Row {
    InstallerLoader kind;
    std::string mc, name;
    bool recognised;
  };
  for (const auto& row : std::vector<Row>{
           {InstallerLoader::forge, "1.20.1", "1.20.1-forge-47.4.10", true},
           {InstallerLoader::forge, "1.20.1", "1.19.2-forge-43.5.0", false},
           {InstallerLoader::forge, "1.20.1", "1.20.1-forge-", false},
           {InstallerLoader::forge, "1.20.1", "1.20.1-forge-..", false},
           {InstallerLoader::forge, "1.20.1", "Forge 1.20.1", false},
           {InstallerLoader::neoforge, "1.21.1", "neoforge-21.1.251", true},
           {InstallerLoader::neoforge, "1.20.1", "1.20.1-forge-47.1.106", true},
           // The id of "1.20.1-47.1.106" is 1.20.1-forge-47.1.106, not this name.
           {InstallerLoader::neoforge, "1.20.1", "1.20.1-forge-1.20.1-47.1.106", false},
       }) {
    const auto read = parse_loader_version_id(row.kind, row.mc, row.name);
    EXPECT_EQ(read.has_value(), row.recognised) << row.name;
    if (read) {
      // A name is accepted when the id rebuilt from it is the same text again, so the parser and
      // the id builder must change together.
      EXPECT_EQ(read->front().id, row.name);
    }
  }
}

TEST(InstallerSources, ForgeMavenAddressFix) {
  EXPECT_EQ(fix_forge_maven_url("http://files.minecraftforge.net/maven/"), "https://maven.minecraftforge.net/");
  EXPECT_EQ(fix_forge_maven_url("https://files.minecraftforge.net/maven/net/x.jar"),
            "https://maven.minecraftforge.net/net/x.jar");
  // Each misses one condition: the host is already the new one, the host is foreign, the path has
  // no /maven/, or maven is just the start of a longer name.
  for (const char* unchanged : {"https://maven.minecraftforge.net/", "https://example.org/maven/",
                                "https://files.minecraftforge.net/net/", "http://files.minecraftforge.net/mavenx/"}) {
    EXPECT_EQ(fix_forge_maven_url(unchanged), unchanged);
  }
}

TEST(VersionKeys, OrderAndReading) {
  EXPECT_LT(version_key_loose("21.1.9"), version_key_loose("21.1.10"));
  EXPECT_LT(version_key_loose("21.1"), version_key_loose("21.1.0"));
  // Here + splits like a dot: 21a reads as 21, beta has no leading digits and reads as 0, then
  // comes 3.
  EXPECT_EQ(version_key_loose("21a.beta+3"), (VersionKey{21, 0, 3}));
  // In this reading + does not split. The parts +5, x, an empty one and a number too large to hold
  // read as 5, 0, 0 and 0.
  EXPECT_EQ(version_key("+5.x..99999999999999999999"), (VersionKey{5, 0, 0, 0}));
  EXPECT_EQ(version_key_dash("47.1.106-beta"), (VersionKey{47, 1, 106, 0}));
  EXPECT_EQ(version_key("47.4.10"), (VersionKey{47, 4, 10}));
}

TEST(KnownInstallers, TableVersionsAndPinnedDigests) {
  // Every row needs a full SHA-1 in lowercase hex; a new row with a shortened or uppercase digest
  // fails here with its file name.
  for (const auto& row : kKnownInstallers) {
    EXPECT_EQ(row.sha1.size(), 40u) << row.file;
    EXPECT_EQ(row.sha1.find_first_not_of("0123456789abcdef"), std::string_view::npos) << row.file;
  }
  EXPECT_EQ(known_installer_versions(InstallerLoader::neoforge, "1.21.1"),
            (std::vector<std::string>{"21.1.251", "21.1.250", "21.1.249", "21.1.248", "21.1.233"}));
  EXPECT_EQ(known_installer_versions(InstallerLoader::forge, "1.20.1").front(), "47.4.23");
  EXPECT_EQ(known_installer_versions(InstallerLoader::forge, "1.7.10"), (std::vector<std::string>{"10.13.4.1614"}));
  EXPECT_TRUE(known_installer_versions(InstallerLoader::neoforge, "1.12.2").empty());

  // 1.7.10: only the second layout's file is in the table.
  const auto old = forge_installer_source("1.7.10", "10.13.4.1614");
  EXPECT_EQ(pinned_installer_sha1(old[0].url), std::nullopt);
  // The positions 0, 20 and 28 used in this test refer to rows of the table, so inserting or
  // reordering rows means adjusting them.
  EXPECT_EQ(pinned_installer_sha1(old[1].url), kKnownInstallers[20].sha1);
  // The lookup goes by host and file name: the scheme, the port, the letter case of the host and
  // the folder x make no difference.
  EXPECT_EQ(pinned_installer_sha1("http://MAVEN.MinecraftForge.net:8443/x/forge-1.20.1-47.4.0-installer.jar"),
            kKnownInstallers[0].sha1);
  // The NeoForge 1.20.1 rows live on the NeoForge host only.
  EXPECT_EQ(pinned_installer_sha1("https://maven.minecraftforge.net/forge-1.20.1-47.1.106-installer.jar"),
            std::nullopt);
  EXPECT_EQ(pinned_installer_sha1(neoforge_installer_source("1.20.1", "47.1.106").url), kKnownInstallers[28].sha1);
  EXPECT_EQ(pinned_installer_sha1("not a url"), std::nullopt);
}

TEST(LoaderLists, NeoForgeChoices) {
  const nlohmann::json answer = {{"versions",
                                  {"21.1.9", "21.1.10", "21.0.5", "21.1.2-beta", 7, "1.20.1-47.1.5", "20.4.1"}}};
  // 1.21.1 selects builds starting with 21.1, newest first by number, so 21.1.10 precedes 21.1.9.
  // The bare number 7 in the list is ignored. For 1.21 the absent patch counts as 0, which selects
  // 21.0.5.
  EXPECT_EQ(filter_neoforge_versions(answer, "1.21.1"),
            (std::vector<std::string>{"21.1.10", "21.1.9", "21.1.2-beta"}));
  EXPECT_EQ(filter_neoforge_versions(answer, "1.21"), (std::vector<std::string>{"21.0.5"}));
  // For 26.1 the builds under 26.1.0 win and 26.1.1 is left out. When the list has none of them,
  // as in the next case, the other 26.1 builds are taken instead.
  EXPECT_EQ(filter_neoforge_versions({{"versions", {"26.1.1", "26.1.0.3", "26.1.0.12"}}}, "26.1"),
            (std::vector<std::string>{"26.1.0.12", "26.1.0.3"}));
  EXPECT_EQ(filter_neoforge_versions({{"versions", {"26.1.1", "26.1.2"}}}, "26.1"),
            (std::vector<std::string>{"26.1.2", "26.1.1"}));
  EXPECT_TRUE(filter_neoforge_versions({{"other", 1}}, "1.21.1").empty());
  // The 1.20.1- prefix is cut from the result. 47.1.10 is listed in both forms and appears once, a
  // prefix with nothing after it gives no build, and 47.2.0 is left out.
  EXPECT_EQ(neoforge_candidates({{"versions", {"1.20.1-47.1.9", "47.1.10", "1.20.1-47.1.10", "1.20.1-", "47.2.0"}}},
                                "1.20.1"),
            (std::vector<std::string>{"47.1.10", "47.1.9"}));
  EXPECT_EQ(neoforge_versions_url("1.20.1"), "https://maven.neoforged.net/api/maven/versions/releases/net/neoforged/forge");
  EXPECT_EQ(neoforge_versions_url("1.21.1"),
            "https://maven.neoforged.net/api/maven/versions/releases/net/neoforged/neoforge");
}

TEST(LoaderLists, ForgePromotions) {
  EXPECT_EQ(forge_promoted_versions({{"promos", {{"1.20.1-recommended", "47.4.0"}, {"1.20.1-latest", "47.4.0"}}}},
                                    "1.20.1"),
            (std::vector<std::string>{"47.4.0"}));
  // The recommended build goes first even when latest has the higher number.
  EXPECT_EQ(forge_promoted_versions({{"promos", {{"1.20.1-latest", "47.4.9"}, {"1.20.1-recommended", "47.4.0"}}}},
                                    "1.20.1"),
            (std::vector<std::string>{"47.4.0", "47.4.9"}));
  EXPECT_TRUE(forge_promoted_versions({{"promos", {{"1.20.1-latest", 5}}}}, "1.20.1").empty());
}

TEST(LoaderCandidates, RequestedFirstAndOnce) {
  const auto base = forge_installer_source("1.20.1", "47.4.9");
  auto listed = forge_installer_source("1.20.1", "47.4.0");
  listed.insert(listed.end(), base.begin(), base.end());
  // 2 requested and 4 listed candidates make 4, because the 2 shared ones are not repeated. Both
  // layouts of 47.4.0 stay although their ids are equal, so the id alone does not decide what is a
  // repeat.
  const auto ordered = order_candidates(base, listed);
  ASSERT_EQ(ordered.size(), 4u);
  EXPECT_EQ(ordered[0], base[0]);
  EXPECT_EQ(ordered[1], base[1]);
  EXPECT_EQ(ordered[2].id, "1.20.1-forge-47.4.0");
  EXPECT_EQ(ordered[3].id, "1.20.1-forge-47.4.0");
}

TEST(LoaderCandidates, MissingBuildText) {
  // A text that is already given wins over the candidates; without one the first id is named, and
  // without ids the loader itself.
  EXPECT_EQ(loader_build_missing_text(InstallerLoader::forge, "последняя", {"x"}), "последняя");
  EXPECT_EQ(loader_build_missing_text(InstallerLoader::forge, "", {"1.20.1-forge-1", "b"}),
            "1.20.1-forge-1: такого билда нет в репозитории загрузчика");
  EXPECT_EQ(loader_build_missing_text(InstallerLoader::neoforge, "", {}), "neoforge для этой версии не найден");
}

// The lists come from the loopback maven under the real host names.
class LoaderListFetch : public ::testing::Test {
 protected:
  // The sleep that does nothing keeps fetch retries from slowing the tests. The cache folder lies
  // in the test's own dir, so calls within one test share it and other tests do not see it.
  Result<std::vector<InstallerCandidate>> listed(InstallerLoader kind, std::string mc, bool requested = false) {
    return listed_installer_candidates(kind, mc, requested, dir.path() / "loader-cache",
                                       JsonFetchSeams{.sleep = [](auto) {}});
  }
  std::vector<std::string> ids(const std::vector<InstallerCandidate>& candidates) {
    std::vector<std::string> out;
    for (const auto& candidate : candidates) out.push_back(candidate.id);
    return out;
  }
  TempDir dir;
  LoaderMaven maven;
};

TEST_F(LoaderListFetch, UnsafeEntriesAreDropped) {
  maven.publish_json(forge_promotions_url(),
                     {{"promos", {{"1.20.1-recommended", "../../evil"}, {"1.20.1-latest", "47.4.9"}}}});
  auto forge = listed(InstallerLoader::forge, "1.20.1");
  ASSERT_TRUE(forge) << forge.error();
  EXPECT_EQ(ids(*forge), (std::vector<std::string>{"1.20.1-forge-47.4.9", "1.20.1-forge-47.4.9"}));

  // The first build would add path steps to an address or folder name and the third contains a
  // space; just the plain one survives.
  maven.publish_json(neoforge_versions_url("1.21.1"), {{"versions", {"21.1.5/../../x", "21.1.4", "21.1.3 x"}}});
  auto neo = listed(InstallerLoader::neoforge, "1.21.1");
  ASSERT_TRUE(neo) << neo.error();
  EXPECT_EQ(ids(*neo), (std::vector<std::string>{"neoforge-21.1.4"}));

  // Nothing safe left: the built-in table answers instead.
  maven.publish_json(forge_promotions_url(), {{"promos", {{"1.20.1-latest", "a b"}}}});
  // For Forge an answer that arrived but has no usable build ends as not found, without the table.
  // The table is used for NeoForge below, cut to the first three of its five builds.
  EXPECT_EQ(test::failure_text(listed(InstallerLoader::forge, "1.20.1")), "Forge для этой версии не найден");
  maven.publish_json(neoforge_versions_url("1.21.1"), {{"versions", {"21.1.1 x"}}});
  EXPECT_EQ(ids(*listed(InstallerLoader::neoforge, "1.21.1")),
            (std::vector<std::string>{"neoforge-21.1.251", "neoforge-21.1.250", "neoforge-21.1.249"}));
}

TEST_F(LoaderListFetch, FallbacksAndTexts) {
  // Neither the network nor a cached copy: the table, 1.7.10's two layouts in order.
  maven.answer_status(forge_promotions_url(), 404);
  auto old = listed(InstallerLoader::forge, "1.7.10");
  ASSERT_TRUE(old) << old.error();
  EXPECT_EQ(*old, forge_installer_source("1.7.10", "10.13.4.1614"));
  auto none = listed(InstallerLoader::forge, "1.5.2");
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().starts_with("Не получили список сборок Forge: ")) << none.error();
  // When a build was requested, the same failed fetch gives an empty list instead of an error.
  EXPECT_TRUE(listed(InstallerLoader::forge, "1.5.2", true).value().empty());

  // Only pre-releases for the game version: still up to three of them.
  maven.publish_json(neoforge_versions_url("1.21.4"),
                     {{"versions", {"21.4.1-beta", "21.4.2-beta", "21.4.3-beta", "21.4.4-beta"}}});
  EXPECT_EQ(ids(*listed(InstallerLoader::neoforge, "1.21.4")),
            (std::vector<std::string>{"neoforge-21.4.4-beta", "neoforge-21.4.3-beta", "neoforge-21.4.2-beta"}));
  maven.publish_json(neoforge_versions_url("1.20.1"), {{"versions", {"1.20.1-47.1.106", "1.20.1-47.1.79"}}});
  auto legacy = listed(InstallerLoader::neoforge, "1.20.1");
  ASSERT_TRUE(legacy);
  EXPECT_EQ(legacy->front(), neoforge_installer_source("1.20.1", "47.1.106"));
  EXPECT_TRUE(fs::exists(dir.path() / "loader-cache" / "neoforge-forge-versions.json"));
  maven.publish_json(neoforge_versions_url("1.21.1"), {{"versions", nlohmann::json::array()}});
  EXPECT_EQ(ids(*listed(InstallerLoader::neoforge, "1.21.1")).front(), "neoforge-21.1.251");
  // The table has no NeoForge row for 1.12.2, so this time there is nothing left to offer.
  EXPECT_EQ(test::failure_text(listed(InstallerLoader::neoforge, "1.12.2")),
            "NeoForge для этой версии не найден");
}

TEST_F(LoaderListFetch, InstallerDigestAttempts) {
  std::vector<std::chrono::milliseconds> waits;
  // Notes the requested wait instead of sleeping, so the test can count retries.
  const SleepFn record = [&](std::chrono::milliseconds wait) { waits.push_back(wait); };
  const auto candidate = forge_installer_source("1.20.1", "47.9.1")[0];
  const std::string digest(40, 'a');
  maven.server().serve_sequence(test::url_path(candidate.url) + ".sha1",
                                {test::Reply::text(503, ""), test::Reply::text(200, digest)});
  EXPECT_EQ(installer_sha1(candidate, record).value(), digest);
  EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>{kInstallerSha1RetryWait});

  maven.answer_status(candidate.url + ".sha1", 503);
  auto failed = installer_sha1(candidate, record);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("1.20.1-forge-47.9.1: не дошли до maven за контрольной суммой инсталлера ("))
      << failed.error();
  // The sequence above took 2 requests and this call 2 more: the attempts end after the second.
  EXPECT_EQ(maven.count(candidate.url + ".sha1"), 4u);

  // Not published: no second attempt. Pinned: no request at all.
  maven.answer_status(candidate.url + ".sha1", 404);
  EXPECT_EQ(installer_sha1(candidate, record).value(), std::nullopt);
  EXPECT_EQ(maven.count(candidate.url + ".sha1"), 5u);
  const auto pinned = forge_installer_source("1.20.1", "47.4.0")[0];
  EXPECT_EQ(installer_sha1(pinned, record).value(), kKnownInstallers[0].sha1);
  EXPECT_EQ(maven.count(pinned.url + ".sha1"), 0u);
}

// Leaves a version JSON holding just inheritsFrom, which names the game version. The stream is a
// temporary, so the file is written and closed when the statement ends.
void write_version(const fs::path& versions, const std::string& name, const std::string& inherits) {
  fs::create_directories(versions / utf8_path(name));
  std::ofstream(versions / utf8_path(name) / utf8_path(name + ".json"))
      << nlohmann::json{{"inheritsFrom", inherits}}.dump();
}

TEST(InstalledLoader, ScanPicksTheNewestOfItsKind) {
  TempDir dir;
  const fs::path versions = dir / "versions";
  write_version(versions, "neoforge-21.1.251", "1.21.1");
  write_version(versions, "1.21.1-forge-52.1.0", "1.21.1");
  write_version(versions, "1.21.1-Forge-52.1.16", "1.21.1");
  write_version(versions, "1.20.1-forge-47.4.0", "1.20.1");
  fs::create_directories(versions / "1.21.1-forge-broken");
  // A folder name beyond the system's code page is read as the text it is.
  write_version(versions, "1.18.2-forge-40.2.0-сборка ✦", "1.18.2");
  // Times are set after the folders are filled, since creating a file inside a folder can change
  // the folder's own write time.
  const auto now = fs::file_time_type::clock::now();
  // The newest folder is NeoForge and its name contains forge, so the Forge search must tell the
  // kinds apart before comparing times.
  test::set_write_time(versions / "neoforge-21.1.251", now + std::chrono::hours(2));
  test::set_write_time(versions / "1.21.1-forge-52.1.0", now - std::chrono::hours(1));
  test::set_write_time(versions / "1.21.1-Forge-52.1.16", now);

  EXPECT_EQ(find_installed_loader(versions, InstallerLoader::forge, std::nullopt, "1.21.1"),
            versions / "1.21.1-Forge-52.1.16");
  EXPECT_EQ(find_installed_loader(versions, InstallerLoader::neoforge, std::nullopt, "1.21.1"),
            versions / "neoforge-21.1.251");
  // An explicit id is taken as it stands, although its JSON names 1.20.1 and the call asks for
  // 1.21.1.
  EXPECT_EQ(find_installed_loader(versions, InstallerLoader::forge, "1.20.1-forge-47.4.0", "1.21.1"),
            versions / "1.20.1-forge-47.4.0");
  EXPECT_EQ(find_installed_loader(versions, InstallerLoader::forge, std::nullopt, "1.19.2"), std::nullopt);
  EXPECT_EQ(find_installed_loader(versions, InstallerLoader::forge, std::nullopt, "1.18.2"),
            versions / utf8_path("1.18.2-forge-40.2.0-сборка ✦"));
  EXPECT_EQ(find_installed_loader(versions, InstallerLoader::forge, "1.18.2-forge-40.2.0-сборка ✦", "1.18.2"),
            versions / utf8_path("1.18.2-forge-40.2.0-сборка ✦"));
  EXPECT_EQ(find_installed_loader(dir / "absent", InstallerLoader::forge, std::nullopt, "1.21.1"), std::nullopt);
  EXPECT_EQ(version_json_path(versions, "1.21.1-forge-broken"), std::nullopt);

  // Two installed within one second: the later, to the file system's finest
  // (in whole seconds they tie and the listing order decides), either way round.
  const auto second = std::chrono::floor<std::chrono::seconds>(now) + std::chrono::hours(3);
  for (const auto& [earlier, later] : {std::pair{"1.21.1-forge-52.1.0", "1.21.1-Forge-52.1.16"},
                                       std::pair{"1.21.1-Forge-52.1.16", "1.21.1-forge-52.1.0"}}) {
    test::set_write_time(versions / utf8_path(earlier), second + std::chrono::milliseconds(100));
    test::set_write_time(versions / utf8_path(later), second + std::chrono::milliseconds(600));
    EXPECT_EQ(find_installed_loader(versions, InstallerLoader::forge, std::nullopt, "1.21.1"), versions / utf8_path(later));
  }
}

}  // namespace
}  // namespace zelvik
