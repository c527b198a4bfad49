/*
 * Checks the decisions taken from a version description or a version id: whether rules admit a
 * library, which Java major version is needed, whether a log configuration must be supplied, and
 * whether a version text is acceptable. It also covers laying a loader's arguments over the game's
 * description. Most checks are tables of input and expected answer. The merge tests instead
 * compare whole JSON documents, to show that nothing beyond the intended keys has changed.
 */
#include "engine/game/mcmeta/version_model.hpp"

#include <gtest/gtest.h>

#include "engine/game/mcmeta/version_check.hpp"
#include "support/services/fixture_json.hpp"

namespace zelvik {
namespace {

using nlohmann::json;
using test::fixture_json;

TEST(RulesAllow, TableForWindowsAndLinux) {
  struct Case {
    const char* rules;
    bool windows;
    bool linux;
  };
  // Rules are read in order and the last one that applies decides, starting from false. For an
  // allow followed by a disallow for "linux", Windows keeps true while Linux is turned back to
  // false. A lone disallow for "osx" applies to neither system, so the starting false remains.
  // When a rule gives both a name and an arch, both must match.
  const Case cases[] = {
      {"null", true, true},                    // no rules: the library applies
      {"{\"action\":\"allow\"}", true, true},  // not an array
      {"[]", false, false},                    // the result starts as false
      {R"([{"action":"allow"},{"action":"disallow","os":{"name":"osx"}}])", true, true},
      {R"([{"action":"disallow","os":{"name":"osx"}}])", false, false},
      {R"([{"action":"allow"},{"action":"disallow","os":{"name":"linux"}}])", true, false},
      {R"([{"action":"allow","os":{"name":"windows"}}])", true, false},
      {R"([{"action":"allow","os":{"name":"linux"}}])", false, true},
      // Features: an allowing rule is skipped, a forbidding one ends with false.
      {R"([{"action":"allow","features":{"is_demo_user":true}}])", false, false},
      {R"([{"action":"allow"},{"action":"allow","features":{"x":true}}])", true, true},
      {R"([{"action":"allow"},{"action":"disallow","features":{}},{"action":"allow"}])", false, false},
      // Architecture: 64-bit x86 accepts both x86 words, nothing else.
      {R"([{"action":"allow","os":{"arch":"x86"}}])", true, true},
      {R"([{"action":"allow","os":{"arch":"x86_64"}}])", true, true},
      {R"([{"action":"allow","os":{"arch":"arm64"}}])", false, false},
      {R"([{"action":"allow","os":{"name":"windows","arch":"arm64"}}])", false, false},
      // "os" › "version" is never looked at; a non-object "os" applies.
      {R"([{"action":"allow","os":{"name":"windows","version":"^10\\."}}])", true, false},
      {R"([{"action":"allow"},{"action":"disallow","os":{"name":"osx","version":"^10\\.5"}}])", true, true},
      {R"([{"action":"allow","os":"windows"}])", true, true},
      {R"([{"action":"allow","os":{"name":7}}])", true, true},
      // Anything but the exact text "allow" disallows; a non-object rule too.
      {R"([{"action":"ALLOW"}])", false, false},
      {R"([{"action":"allow"},"text"])", false, false},
      {R"([{"action":"allow"},{"os":{"name":"windows"}}])", false, true},
  };
  for (const auto& c : cases) {
    // The rules are kept as text and parsed here, so the first row passes a JSON null, the same as
    // a description without rules.
    const auto rules = json::parse(c.rules);
    EXPECT_EQ(rules_allow(rules, kWindowsPlatform), c.windows) << c.rules;
    EXPECT_EQ(rules_allow(rules, kLinuxPlatform), c.linux) << c.rules;
  }
}

TEST(RequiredJavaMajor, FromTheIdWhenNoUsableMajorVersionIsDeclared) {
  // The empty object declares nothing, so the id alone decides. From 1.17 on the answer is 17, and
  // from 1.20.5 on it is 21; older 1.x versions need 8. A suffix after "-" does not count, so
  // "1.20.5-pre1" is treated as 1.20.5. For other ids a leading year of 26 or more gives 25, as in
  // "26.1" and "26w01a". Whatever cannot be read as a version, such as "b1.7.3" or a number too
  // large to hold, falls back to 21.
  const std::pair<const char*, std::uint32_t> ids[] = {
      {"1.6.4", 8},          {"1.16.5", 8},   {"1.17", 17},
      {"1.19.4", 17},        {"1.20", 17},    {"1.20.4", 17},
      {"1.20-pre1", 17},     {"1.20.5", 21},  {"1.20.5-pre1", 21},
      {"1.21.1", 21},        {"1", 8},        {"1.x.2", 8},
      {"25.1", 21},          {"26.1", 25},    {"24w14a", 21},
      {"26w01a", 25},        {"", 21},        {"b1.7.3", 21},
      {"99999999999.1", 21}, {"+1.20.5", 21}, {"1.21 Pre-Release 1", 21},
  };
  for (const auto& [id, major] : ids) {
    EXPECT_EQ(required_java_major(json::object(), id), major) << id;
  }
}

TEST(RequiredJavaMajor, DeclaredMajorVersionWinsOnlyAsAnInteger) {
  // The id "1.12.2" leads to 8, so a 17 can come only from the declared value. The JSON parser
  // stores 17.0 and 1.7e1 as floating-point numbers, so they are refused although they equal 17; a
  // negative number is refused as well.
  const std::pair<const char*, std::uint32_t> declared[] = {
      {R"({"javaVersion":{"majorVersion":17}})", 17},   {R"({"javaVersion":{"majorVersion":17.0}})", 8},
      {R"({"javaVersion":{"majorVersion":1.7e1}})", 8}, {R"({"javaVersion":{"majorVersion":"17"}})", 8},
      {R"({"javaVersion":{"majorVersion":-17}})", 8},   {R"({"javaVersion":17})", 8},
  };
  for (const auto& [text, major] : declared) {
    EXPECT_EQ(required_java_major(json::parse(text), "1.12.2"), major) << text;
  }
  // Real descriptions: 1.20.1 declares 17; 1.12.2 declares nothing.
  EXPECT_EQ(required_java_major(fixture_json("mojang/versions/1.20.1.json"), "1.20.1"), 17u);
  EXPECT_EQ(required_java_major(fixture_json("mojang/versions/1.12.2.json"), "1.12.2"), 8u);
}

TEST(NeedsLogConfig, OnlyVersionsFromOneTwelveBringTheirOwn) {
  // The major number must be exactly 1 and the minor at least 12, compared as numbers: 7 in
  // "1.7.10" is below 12 although it would sort after it as text. A leading plus is accepted, a
  // minus is not. An id that cannot be read this way, such as a snapshot, is answered with true.
  const std::pair<const char*, bool> ids[] = {
      {"1.12", false},  {"1.12.2", false}, {"1.20.1", false}, {"1.21.4", false}, {"+1.+12", false},
      {"1.7.10", true}, {"1.11.2", true},  {"24w14a", true},  {"1", true},       {"1.", true},
      {"2.12", true},   {"1.-12", true},   {"1.+", true},
  };
  for (const auto& [id, needed] : ids) EXPECT_EQ(needs_log_config(id), needed) << id;
}

TEST(VersionChecks, AcceptAndRefuse) {
  // 64 characters is the longest accepted length. The refused list ends with the same text plus
  // one more digit, so both sides of the limit are tested.
  const std::string longest(64, '1');
  const char* accepted[] = {"1.20.1", "24w14a", "1.20.1-47.4.0", "0.15.11+build.1", "a_b", "1"};
  for (const char* text : accepted) {
    EXPECT_TRUE(check_game_version(text).has_value()) << text;
    EXPECT_TRUE(check_loader_version(text).has_value()) << text;
  }
  EXPECT_TRUE(check_game_version(longest).has_value());

  // Dots and dashes are fine inside a version but not at its start, and two dots in a row are
  // refused. So are slashes, spaces, colons and percent signs.
  const std::string refused[] = {"",    ".",    "-",      "..",  "1..20", ".1",         "-1",
                                 "1/2", "1\\2", "1.20 1", "1:2", "1%20",  longest + "1"};
  for (const auto& text : refused) {
    auto game = check_game_version(text);
    ASSERT_FALSE(game.has_value()) << text;
    // The message quotes at most 64 characters, so the 65-digit text appears shortened. Cutting
    // with substr works here because these inputs are ASCII, one byte per character.
    EXPECT_EQ(game.error(), "Некорректная версия игры «" + text.substr(0, 64) + "»");
    auto loader = check_loader_version(text);
    ASSERT_FALSE(loader.has_value()) << text;
    EXPECT_EQ(loader.error(), "Некорректная версия загрузчика «" + text.substr(0, 64) + "»");
  }
}

TEST(VersionChecks, QuoteTheFirstSixtyFourCharactersNotBytes) {
  std::string cyrillic;
  for (int i = 0; i < 70; ++i) cyrillic += "ж";
  auto refused = check_game_version(cyrillic);
  ASSERT_FALSE(refused.has_value());
  // The letter takes two bytes in UTF-8, so 64 of the 70 letters are 128 bytes. A cut after 64
  // bytes would quote just 32 letters.
  EXPECT_EQ(refused.error(), "Некорректная версия игры «" + cyrillic.substr(0, 64 * 2) + "»");
}

TEST(MergeLoaderArguments, RealFabricProfileOntoVanilla) {
  const auto vanilla = fixture_json("mojang/versions/1.20.1.json");
  const auto fabric = fixture_json("fabric/fabric-loader-0.14.21-1.20.1.json");
  // Works on a copy, which leaves the vanilla document intact for the comparisons below.
  MergedVersion merged = vanilla;
  merge_loader_arguments(merged, fabric);

  EXPECT_EQ(merged[kFabricArgumentsKey], fabric["arguments"]);
  EXPECT_EQ(merged[kFabricArgumentsKey]["jvm"][0], "-DFabricMcEmu= net.minecraft.client.main.Main ");
  // The rest stays vanilla: main class and libraries travel separately.
  EXPECT_EQ(merged["mainClass"], "net.minecraft.client.main.Main");
  EXPECT_EQ(merged["libraries"], vanilla["libraries"]);
  EXPECT_EQ(merged["id"], "1.20.1");
  EXPECT_FALSE(merged.contains("minecraftArguments"));
  auto without_merge = merged;
  // With the added key taken out again, equality with the original proves that the merge touched
  // nothing else.
  without_merge.erase(kFabricArgumentsKey);
  EXPECT_EQ(without_merge, vanilla);
}

TEST(MergeLoaderArguments, OldFormAndMissingArguments) {
  MergedVersion merged = json::parse(
      R"({"id":"1.7.10","minecraftArguments":"--username ${auth_player_name}",
          "fabricArguments":{"jvm":["-Dold=1"]}})");
  // The loader's text replaces the game's arguments completely; it is not appended to them.
  merge_loader_arguments(merged, json::parse(R"({"minecraftArguments":"--tweakClass x"})"));
  EXPECT_TRUE(merged[kFabricArgumentsKey].is_null()) << "replaced, null without arguments";
  EXPECT_EQ(merged["minecraftArguments"], "--tweakClass x");

  // The document still holds the result of the previous merge. The array is therefore expected to
  // leave "--tweakClass x" in place, while "arguments" is copied even though it is an array here.
  merge_loader_arguments(merged, json::parse(R"({"minecraftArguments":["--x"],"arguments":[]})"));
  EXPECT_EQ(merged["minecraftArguments"], "--tweakClass x") << "only a text replaces it";
  EXPECT_EQ(merged[kFabricArgumentsKey], json::array()) << "copied whatever its type";
}

TEST(MergeLoaderArguments, LeavesADescriptionThatIsNotAnObjectAsItIs) {
  const auto loader = json::parse(R"({"arguments":{"jvm":["-Dx=1"]},"minecraftArguments":"--y"})");
  // Writing a key into a JSON number, text, array or boolean would throw, and a null would
  // silently turn into an object, so the merge has to check the type first.
  for (const char* text : {"42", "[1,2]", R"("1.20.1")", "null", "true"}) {
    MergedVersion merged = json::parse(text);
    merge_loader_arguments(merged, loader);
    EXPECT_EQ(merged, json::parse(text)) << text;
  }
}

}  // namespace
}  // namespace zelvik
