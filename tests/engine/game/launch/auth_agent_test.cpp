#include "engine/game/launch/auth_agent.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "base/utf8_path.hpp"
#include "engine/core/fs/folders.hpp"
#include "support/files/temp_dir.hpp"
#include "support/servers/closed_port.hpp"
#include "support/services/agent_publisher.hpp"

namespace zelvik {
namespace {

namespace fs = std::filesystem;

struct AgentFolder {
  test::IsolatedHome home;
  fs::path folder = data_dir() / utf8_path(kAgentsFolder);
  fs::path jar = folder / utf8_path(kAgentJarFile);
  fs::path version = folder / utf8_path(kAgentVersionFile);

  void put_jar(const std::string& bytes, std::optional<std::string> version_text) {
    test::write_file(jar, bytes);
    if (version_text) test::write_file(version, *version_text);
  }
  std::optional<std::string> version_text() const {
    if (!fs::exists(version)) return std::nullopt;
    return test::read_file(version);
  }
};

// One situation of the agent folder and the publisher, and what the launch
// must find afterwards.
struct AgentCase {
  const char* name;
  std::optional<uint64_t> jar_build;  // a jar of that build in place beforehand
  std::optional<std::string> version_before;
  std::function<void(test::AgentPublisher&)> publisher;
  std::string jar_after;  // "pinned" or a build number
  std::optional<std::string> version_after;
  size_t downloads;
};

std::string expected_jar(const test::AgentPublisher& publisher, const std::string& which) {
  return which == "pinned" ? publisher.pinned_jar() : test::AgentPublisher::build_jar(std::stoull(which));
}

TEST(PrepareAuthAgent, KeepsTheJarAtThePublishedBuild) {
  const std::vector<AgentCase> cases = {
      {"no jar: the published build is downloaded and recorded", std::nullopt, std::nullopt,
       [](auto& p) { p.publish(51); }, "51", "51", 1},
      {"jar of the published build: no download", 51, "51", [](auto& p) { p.publish(51); }, "51", "51", 0},
      {"a recorded version with a line feed differs", 51, "51\n", [](auto& p) { p.publish(51); }, "51", "51",
       1},
      {"a newer build replaces the jar", 51, "51", [](auto& p) { p.publish(52); }, "52", "52", 1},
      {"metadata unreachable, no copy: the jar stays whatever its record says", 51, "7",
       [](auto& p) { p.set_metadata_status(500); }, "51", "7", 0},
      {"no jar and no metadata: the pinned release, recorded empty", std::nullopt, std::nullopt,
       [](auto& p) { p.set_metadata_status(500); }, "pinned", "", 1},
      {"an http address is not used", std::nullopt, std::nullopt,
       [](auto& p) {
         p.set_metadata({{"build_number", 53},
                         {"download_url", "http://authlib-injector.yushi.moe/artifact/53/authlib-injector.jar"},
                         {"checksums", {{"sha256", std::string(64, 'a')}}}});
       },
       "pinned", "", 1},
      {"a digest of 63 characters is not used", std::nullopt, std::nullopt,
       [](auto& p) {
         p.set_metadata({{"build_number", 53},
                         {"download_url", test::AgentPublisher::build_url(53)},
                         {"checksums", {{"sha256", std::string(63, 'a')}}}});
       },
       "pinned", "", 1},
      // A jar that reads is never traded for the older pinned release.
      {"a new build without a usable address keeps the jar", 51, "51",
       [](auto& p) { p.set_metadata({{"build_number", 52}, {"download_url", "ftp://x"}}); }, "51", "51", 0},
      {"a build number that is not an unsigned integer counts as none", 51, "51",
       [](auto& p) {
         p.publish(52);
         p.set_metadata({{"build_number", -52},
                         {"download_url", test::AgentPublisher::build_url(52)},
                         {"checksums", {{"sha256", test::sha256_of(test::AgentPublisher::build_jar(52))}}}});
       },
       "51", "51", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AgentFolder agents;
    test::AgentPublisher publisher;
    if (c.jar_build) agents.put_jar(test::AgentPublisher::build_jar(*c.jar_build), c.version_before);
    c.publisher(publisher);

    auto jar = prepare_auth_agent(publisher.seams());
    ASSERT_TRUE(jar) << jar.error();
    EXPECT_EQ(*jar, agents.jar);
    EXPECT_EQ(test::read_file(agents.jar), expected_jar(publisher, c.jar_after));
    EXPECT_EQ(agents.version_text(), c.version_after);
    EXPECT_EQ(publisher.jar_requests(), c.downloads);
    EXPECT_FALSE(fs::exists(agents.folder / utf8_path(kAgentDownloadFile)));
  }
}

TEST(PrepareAuthAgent, ReplacesADamagedJarInTheSameCall) {
  AgentFolder agents;
  test::AgentPublisher publisher;
  publisher.publish(51);
  const auto jar = test::AgentPublisher::build_jar(51);
  agents.put_jar(jar.substr(0, jar.size() / 2), "51");

  auto path = prepare_auth_agent(publisher.seams());
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(test::read_file(*path), jar);
  EXPECT_EQ(agents.version_text(), "51");
}

TEST(PrepareAuthAgent, AFailedDownloadFallsBackToTheJarInPlaceOnly) {
  {
    SCOPED_TRACE("an older jar is used");
    AgentFolder agents;
    test::AgentPublisher publisher;
    publisher.publish(52);
    publisher.server().serve("/artifact/52/authlib-injector.jar", test::Reply::text(404, "gone"));
    agents.put_jar(test::AgentPublisher::build_jar(51), "51");
    auto path = prepare_auth_agent(publisher.seams());
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(test::read_file(*path), test::AgentPublisher::build_jar(51));
    EXPECT_EQ(agents.version_text(), "51");
    EXPECT_FALSE(fs::exists(agents.folder / utf8_path(kAgentDownloadFile)));
  }
  {
    SCOPED_TRACE("no jar: the download's failure, nothing left behind");
    AgentFolder agents;
    test::AgentPublisher publisher;
    publisher.publish(52, "these bytes do not match");
    publisher.server().serve_file("/artifact/52/authlib-injector.jar", "other bytes");
    auto path = prepare_auth_agent(publisher.seams());
    ASSERT_FALSE(path);
    EXPECT_FALSE(path.error().empty());
    EXPECT_FALSE(fs::exists(agents.jar));
    EXPECT_FALSE(fs::exists(agents.folder / utf8_path(kAgentDownloadFile)));
    EXPECT_FALSE(fs::exists(agents.version));
  }
}

TEST(PrepareAuthAgent, ReportsAnAgentsFolderThatCannotBeMade) {
  test::IsolatedHome home;
  test::write_file(data_dir() / utf8_path(kAgentsFolder), "a file in the way");
  test::AgentPublisher publisher;
  auto path = prepare_auth_agent(publisher.seams());
  ASSERT_FALSE(path);
  EXPECT_TRUE(path.error().starts_with("Агент скинов: ")) << path.error();
}

TEST(AuthAgentOptions, PrefetchesTheAccountServersMetadataCompactly) {
  AgentFolder agents;
  test::AgentPublisher publisher;
  publisher.publish(51);
  test::FixtureServer account;
  account.serve("/yggdrasil", test::Reply::json("{\n  \"meta\": {\"serverName\": \"Зельвик\"},\n"
                                                "  \"skinDomains\": [ \"zelvikrp.ru\" ]\n}"));
  const std::string url = account.url("/yggdrasil");

  auto options = auth_agent_options(url, publisher.seams());
  ASSERT_TRUE(options) << options.error();
  EXPECT_EQ(options->first, "-Dauthlibinjector.yggdrasil.prefetched=" +
                                base64_text(R"({"meta":{"serverName":"Зельвик"},"skinDomains":["zelvikrp.ru"]})"));
  EXPECT_EQ(options->second, "-javaagent:" + agents.jar.string() + "=" + url);
}

TEST(AuthAgentOptions, WrapsEachFailureInItsOwnSentence) {
  {
    AgentFolder agents;
    test::AgentPublisher publisher;
    publisher.set_metadata_status(500);
    publisher.server().serve("/yushijinhun/authlib-injector/releases/download/v1.2.8/authlib-injector-1.2.8.jar",
                             test::Reply::text(404, "gone"));
    auto options = auth_agent_options("https://127.0.0.1:1/unused", publisher.seams());
    ASSERT_FALSE(options);
    EXPECT_TRUE(options.error().starts_with("Не удалось подготовить вход в игру (authlib-injector): "))
        << options.error();
  }
  {
    AgentFolder agents;
    test::AgentPublisher publisher;
    publisher.publish(51);
    test::ClosedPort closed;
    auto options =
        auth_agent_options("https://127.0.0.1:" + std::to_string(closed.port()) + "/", publisher.seams());
    ASSERT_FALSE(options);
    EXPECT_TRUE(options.error().starts_with("Сервер ZELVIK ID не ответил: ")) << options.error();
  }
}

TEST(Base64Text, UsesTheStandardPaddedAlphabet) {
  EXPECT_EQ(base64_text(""), "");
  EXPECT_EQ(base64_text("f"), "Zg==");
  EXPECT_EQ(base64_text("fo"), "Zm8=");
  EXPECT_EQ(base64_text("foo"), "Zm9v");
  EXPECT_EQ(base64_text("\xfb\xff"), "+/8=");
}

}  // namespace
}  // namespace zelvik
