/*
 * Pins how read_server_build turns the server's JSON into a build description. It is strict about
 * the game version and the loader, where any flaw refuses the whole build with one message. It is
 * lenient about the other members, where a wrong type counts as if the member were absent.
 */
#include "engine/online/modpack/server_build.hpp"

#include <gtest/gtest.h>

namespace zelvik {
namespace {

using json = nlohmann::json;
constexpr const char* kBad = "Сервер прислал некорректное описание сборки.";

TEST(ServerBuild, RefusesABuildWithoutAVersionOrWithAnotherLoader) {
  // The loader must be exactly "fabric": another letter case, a trailing space or no loader at all
  // is refused. The version must be a non-empty string, so the number 5 fails as well.
  const char* refused[] = {
      R"(["1.20.1"])",
      R"({"loader":"fabric"})",
      R"({"minecraft":"","loader":"fabric"})",
      R"({"minecraft":5,"loader":"fabric"})",
      R"({"minecraft":"1.20.1"})",
      R"({"minecraft":"1.20.1","loader":"Fabric"})",
      R"({"minecraft":"1.20.1","loader":"quilt"})",
      R"({"minecraft":"1.20.1","loader":"fabric "})",
      "null",
  };
  for (const char* text : refused) EXPECT_EQ(read_server_build(json::parse(text)), fail(kBad)) << text;
}

TEST(ServerBuild, ReadsEachMemberAndTakesOtherTypesAsAbsent) {
  const struct {
    const char* build;
    std::optional<std::string> loader_version;
    bool own_mods, skip_join;
    std::string address, name;
  } cases[] = {
      {R"({"minecraft":"1.20.1","loader":"fabric"})", std::nullopt, false, false, "", "Зельвик РП"},
      {R"({"minecraft":"1.20.1","loader":"fabric","loaderVersion":"0.15.11","ownMods":true,"skipJoin":true,
          "server":{"address":"  play.example:25565 \n","name":"Мой сервер"}})",
       "0.15.11", true, true, "play.example:25565", "Мой сервер"},
      {R"({"minecraft":"1.20.1","loader":"fabric","loaderVersion":"","ownMods":"true","skipJoin":1,
          "server":{"address":"   ","name":""}})",
       std::nullopt, false, false, "", ""},
      {R"({"minecraft":"1.20.1","loader":"fabric","loaderVersion":15,"server":{"address":7,"name":null}})",
       std::nullopt, false, false, "", "Зельвик РП"},
      {R"({"minecraft":"1.20.1","loader":"fabric","server":"play.example"})", std::nullopt, false, false, "",
       "Зельвик РП"},
  };
  for (const auto& c : cases) {
    const auto read = read_server_build(json::parse(c.build));
    ASSERT_TRUE(read) << c.build;
    EXPECT_EQ(read->game_version, "1.20.1");
    EXPECT_EQ(read->loader_version, c.loader_version) << c.build;
    EXPECT_EQ(read->own_mods, c.own_mods) << c.build;
    EXPECT_EQ(read->skip_join, c.skip_join) << c.build;
    EXPECT_EQ(read->server_address, c.address) << c.build;
    EXPECT_EQ(read->server_name, c.name) << c.build;
  }
}

}  // namespace
}  // namespace zelvik
