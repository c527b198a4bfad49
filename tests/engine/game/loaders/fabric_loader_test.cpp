// The Fabric and Quilt branch's own rules: which loader version a list
// offers, and where each profile library comes from.
#include "engine/game/loaders/fabric_loader.hpp"

#include <gtest/gtest.h>

#include "support/files/temp_dir.hpp"

namespace zelvik {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Builds one list element, {"loader": {"version": ...}}. A null stable leaves the key out
// altogether, and both values are json so that a row can give them a wrong type, such as 15 for a
// version.
json entry(json version, json stable = nullptr) {
  json loader = {{"version", std::move(version)}};
  if (!stable.is_null()) loader["stable"] = std::move(stable);
  return {{"loader", std::move(loader)}};
}

TEST(FabricLoader, LoaderKindIsTheExactLowerCaseWord) {
  EXPECT_EQ(loader_kind("fabric"), LoaderKind::Fabric);
  EXPECT_EQ(loader_kind("quilt"), LoaderKind::Quilt);
  EXPECT_EQ(loader_kind("forge"), LoaderKind::Forge);
  EXPECT_EQ(loader_kind("neoforge"), LoaderKind::NeoForge);
  // Other case, a trailing space or an empty word is not normalised but gives None, just as
  // vanilla does.
  for (const char* plain : {"Fabric", "FABRIC", "fabric ", "vanilla", "", "NeoForge"}) {
    EXPECT_EQ(loader_kind(plain), LoaderKind::None) << plain;
  }
}

TEST(FabricLoader, ChoosesTheFirstStableElseTheFirstEntry) {
  struct Case {
    const char* name;
    json list;
    std::string chosen;  // empty: no version can be chosen
  };
  // Only a boolean true counts as stable: 0.2 carries the text "true", so 0.1 is chosen. A chosen
  // version of the wrong type fails the call: 15 is marked stable, and 0.1 is not taken in its
  // place.
  const std::vector<Case> cases{
      {"stable after an unstable one",
       json::array({entry("0.16.0", false), entry("0.15.11", true), entry("0.15.10", true)}), "0.15.11"},
      {"no stable entry", json::array({entry("0.18.1-beta.67"), entry("0.17.11")}), "0.18.1-beta.67"},
      {"stable written as a text", json::array({entry("0.2", "true"), entry("0.1", true)}), "0.1"},
      {"empty list", json::array(), ""},
      {"not an array", json{{"loader", {{"version", "0.1"}}}}, ""},
      {"chosen version not a text", json::array({entry(15, true), entry("0.1")}), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both kinds must choose alike from the same list; the kind shows only in the error text,
    // which begins with it.
    for (const char* kind : {"fabric", "quilt"}) {
      auto chosen = choose_loader_version(c.list, kind);
      if (c.chosen.empty()) {
        ASSERT_FALSE(chosen);
        EXPECT_EQ(chosen.error(), std::string(kind) + " недоступен для этой версии");
      } else {
        ASSERT_TRUE(chosen) << chosen.error();
        EXPECT_EQ(*chosen, c.chosen);
      }
    }
  }
  // An unstable version counts as listed, but only as a whole: 0.14.2 is a prefix of 0.14.21 and
  // no entry. An object in place of the list holds nothing.
  const json list = json::array({entry("0.15.11", true), entry("0.14.21", false)});
  EXPECT_TRUE(loader_list_has(list, "0.14.21"));
  EXPECT_FALSE(loader_list_has(list, "0.14.2"));
  EXPECT_FALSE(loader_list_has(json::object(), "0.14.21"));
}

TEST(FabricLoader, ProfileLibrariesComeFromTheirOwnBaseElseTheKindsRepository) {
  test::TempDir dir;
  const fs::path libraries = dir / "libraries";
  const json profile = {
      {"libraries", json::array({
                        {{"name", "a.b:c:1"}, {"url", "https://repo.example.org/maven/"}},
                        {{"name", "org.quiltmc:quilt-loader:0.26.2"}},
                        "not an object",
                        {{"url", "https://repo.example.org/"}},
                        {{"name", "org.ow2.asm:asm:9.8"},
                         {"url", "https://maven.fabricmc.net/"},
                         {"sha1", "DC19ECB3F7889B7860697215CAE99C0F9B6F6B4B"},
                         {"size", 126113}},
                        {{"name", "x:y:1"}, {"sha1", "not a digest"}, {"size", -4}},
                        {{"name", "p:q:1"}, {"url", "http://maven.example.org/"}},
                        {{"name", "p:r:1"}, {"url", "HTTP://Maven.example.org/m2/"}},
                    })},
  };
  auto fabric = fabric_profile_libraries(profile, *fabric_like_source(LoaderKind::Fabric), libraries);
  auto quilt = fabric_profile_libraries(profile, *fabric_like_source(LoaderKind::Quilt), libraries);
  ASSERT_TRUE(fabric) << fabric.error();
  ASSERT_TRUE(quilt) << quilt.error();
  // Eight entries give six libraries: the bare text and the object without a name are skipped, so
  // later indexes differ from positions in the profile. The check is fatal because the lines below
  // index into the result.
  ASSERT_EQ(fabric->size(), 6u);
  // The name becomes a path, with dots turned into slashes in the group only: a.b:c:1 gives
  // a/b/c/1/c-1.jar.
  EXPECT_EQ((*fabric)[0].url, "https://repo.example.org/maven/a/b/c/1/c-1.jar");
  EXPECT_EQ((*fabric)[0].file, libraries / "a/b/c/1/c-1.jar");
  EXPECT_EQ((*fabric)[1].url,
            "https://maven.fabricmc.net/org/quiltmc/quilt-loader/0.26.2/quilt-loader-0.26.2.jar");
  EXPECT_EQ(
      (*quilt)[1].url,
      "https://maven.quiltmc.org/repository/release/org/quiltmc/quilt-loader/0.26.2/quilt-loader-0.26.2.jar");
  // A digest and size the vendor publishes are kept; anything else is no digest.
  EXPECT_EQ((*fabric)[2].sha1, "dc19ecb3f7889b7860697215cae99c0f9b6f6b4b");
  EXPECT_EQ((*fabric)[2].size, 126113u);
  EXPECT_EQ((*fabric)[0].sha1, std::nullopt);
  // A malformed digest and a negative size are dropped, while the library itself stays in the
  // list.
  EXPECT_EQ((*fabric)[3].sha1, std::nullopt);
  EXPECT_EQ((*fabric)[3].size, std::nullopt);
  // Code is never fetched in the clear: a plain http base is taken over https.
  EXPECT_EQ((*fabric)[4].url, "https://maven.example.org/p/q/1/q-1.jar");
  // The scheme is matched whatever its case, and the host's capital letter is kept.
  EXPECT_EQ((*quilt)[5].url, "https://Maven.example.org/m2/p/r/1/r-1.jar");

  // By the same path rule this name gives a/../../..-...jar: the first .. undoes a and the second
  // leaves the libraries folder. The call then fails instead of skipping the entry.
  const json outside = {{"libraries", json::array({{{"name", "a:..:.."}}})}};
  auto refused = fabric_profile_libraries(outside, *fabric_like_source(LoaderKind::Fabric), libraries);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Описание версии ссылается на библиотеку вне папки: "))
      << refused.error();
}

}  // namespace
}  // namespace zelvik
