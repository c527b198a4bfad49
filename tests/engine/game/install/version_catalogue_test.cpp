/*
 * Tests how a version id becomes a description and how the client jar is then placed from it. A
 * kept description is used first; otherwise the manifest, cached for a limited time, supplies the
 * link, and the fetched description is saved under the resolved id. Each test prepares the files
 * on disk and then tells cache use from network use by the mirror's request counts. The client jar
 * test takes its URL, size and digest from the same description.
 */
#include "engine/game/install/version_catalogue.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/game/install/client_jar.hpp"
#include "support/answers/recording_event_sink.hpp"
#include "support/files/temp_dir.hpp"
#include "support/servers/download_helpers.hpp"
#include "support/services/vendor_mirror.hpp"

namespace zelvik {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::RecordingEventSink;
using test::TempDir;
using test::VendorMirror;

// Success gives an empty string, so comparing with an expected message also fails when the call
// unexpectedly succeeds.
template <class T>
std::string error_of(const Result<T>& result) {
  return result ? std::string() : result.error();
}

const std::vector<std::string> kManifestRead{"files 5.0 Читаем манифест версий…"};

TEST(VersionCatalogue, ColdThenKeptDescriptionMakesNoRequestAndNoEvent) {
  VendorMirror mirror("1.20.1");
  TempDir game;
  RecordingEventSink sink;
  auto loaded = load_version_description(game.path(), "1.20.1", sink);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->id, "1.20.1");
  EXPECT_EQ(loaded->json, mirror.description());
  EXPECT_EQ(sink.progress(), kManifestRead);
  EXPECT_EQ(mirror.count(VendorMirror::manifest_url()), 1u);
  EXPECT_EQ(mirror.count(mirror.description_url()), 1u);
  EXPECT_TRUE(fs::exists(game / "version_manifest_v2.json"));
  // Compared as parsed JSON, so the saved file may differ from the served one in layout.
  EXPECT_EQ(json::parse(test::read_file(version_meta_path(game.path(), "1.20.1"))), mirror.description());

  // Kept description, and no manifest cache at all: nothing is asked.
  fs::remove(game / "version_manifest_v2.json");
  RecordingEventSink again;
  const size_t requests = mirror.count_all();
  auto second = load_version_description(game.path(), "1.20.1", again);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->json, mirror.description());
  EXPECT_TRUE(again.progress().empty());
  EXPECT_EQ(mirror.count_all(), requests);
}

TEST(VersionCatalogue, UnparsableKeptDescriptionIsFetchedAndRewritten) {
  VendorMirror mirror("1.7.10");
  TempDir game;
  // JSON cut off after the key, as an interrupted write could leave it. It must be treated like a
  // missing description, and the repaired file is checked at the end.
  test::write_file(version_meta_path(game.path(), "1.7.10"), "{\"id\": ");
  RecordingEventSink sink;
  auto loaded = load_version_description(game.path(), "1.7.10", sink);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->json, mirror.description());
  EXPECT_EQ(sink.progress(), kManifestRead);
  EXPECT_EQ(json::parse(test::read_file(version_meta_path(game.path(), "1.7.10"))), mirror.description());
}

TEST(VersionCatalogue, LatestIsResolvedByTheManifestAndNeverReadFromAFolderNamedLatest) {
  VendorMirror mirror("1.20.1", {.latest_release = "1.20.1"});
  TempDir game;
  // This file is valid JSON, so if the folder were read, the load would succeed with the wrong
  // content instead of failing.
  test::write_file(version_meta_path(game.path(), "latest"), R"({"id": "not this one"})");
  RecordingEventSink sink;
  auto loaded = load_version_description(game.path(), "latest", sink);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->id, "1.20.1");
  EXPECT_EQ(loaded->json, mirror.description());
  EXPECT_EQ(sink.progress(), kManifestRead);
  EXPECT_TRUE(fs::exists(version_meta_path(game.path(), "1.20.1")));
}

// A fresh manifest cache is used as it is, so these cases need no server for it.
TEST(VersionCatalogue, ManifestCases) {
  VendorMirror mirror("1.20.1");
  const std::string url = mirror.description_url();
  struct Case {
    std::string requested;
    json manifest;
    std::string result;  // the id, or the error text
  };
  // When "latest" names no usable release, whether absent or not a string, the id comes from the
  // versions list. An id that would leave the versions folder is refused with its own message. Ids
  // must match exactly, so "1.20" does not serve "1.20.1", and entries or lists of the wrong type
  // are passed over. With a repeated id the first entry decides, even if only the second has a
  // usable URL.
  const std::vector<Case> cases{
      {"latest", {{"latest", json::object()}, {"versions", {{{"id", "1.21.4"}, {"url", url}}}}}, "1.21.4"},
      {"latest", {{"latest", {{"release", 7}}}, {"versions", {{{"id", "1.21.4"}, {"url", url}}}}}, "1.21.4"},
      {"latest",
       {{"latest", {{"release", "../x"}}}, {"versions", json::array()}},
       "Некорректная версия игры «../x»"},
      {"1.20.1", {{"versions", {{{"id", "1.20"}, {"url", url}}, 5}}}, "Версия 1.20.1 не найдена"},
      {"1.20.1", {{"versions", "none"}}, "Версия 1.20.1 не найдена"},
      {"1.20.1",
       {{"versions", {{{"id", "1.20.1"}, {"url", 3}}, {{"id", "1.20.1"}, {"url", url}}}}},
       "Манифест Mojang не дал ссылку на версию 1.20.1"},
      {"1.20.1", {{"versions", {{{"id", "1.20.1"}, {"url", url}}}}}, "1.20.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.manifest.dump());
    TempDir game;
    // Writing the file now gives it a current modification time, which is what makes the cache
    // count as fresh.
    test::write_file(game / "version_manifest_v2.json", c.manifest.dump());
    RecordingEventSink sink;
    auto loaded = load_version_description(game.path(), c.requested, sink);
    // The URL serves the description of 1.20.1 in each case, so the expected "1.21.4" shows that
    // the id is taken from the manifest entry and not from the fetched body.
    EXPECT_EQ(loaded ? loaded->id : loaded.error(), c.result);
  }
  EXPECT_EQ(mirror.count(VendorMirror::manifest_url()), 0u);
}

TEST(VersionCatalogue, ManifestCacheIsUsedForSixHours) {
  VendorMirror mirror("1.20.1");
  TempDir game;
  const fs::path cache = game / "version_manifest_v2.json";
  // A cached manifest that does not list 1.20.1: used, the version is not found.
  test::write_file(cache, R"({"versions": []})");
  // The cache's age is judged by the file's modification time, so moving that back stands in for
  // waiting.
  auto age = [&](std::chrono::hours hours) {
    fs::last_write_time(cache, fs::file_time_type::clock::now() - hours);
  };
  age(std::chrono::hours(5));
  RecordingEventSink sink;
  auto kept = load_version_description(game.path(), "1.20.1", sink);
  // The mirror does offer 1.20.1, so "not found" proves that the five-hour-old cache was used and
  // that a miss does not trigger a refresh.
  EXPECT_EQ(error_of(kept), "Версия 1.20.1 не найдена");
  EXPECT_EQ(mirror.count(VendorMirror::manifest_url()), 0u);

  age(std::chrono::hours(7));
  auto refreshed = load_version_description(game.path(), "1.20.1", sink);
  ASSERT_TRUE(refreshed) << refreshed.error();
  EXPECT_EQ(mirror.count(VendorMirror::manifest_url()), 1u);
  // The stale cache is also replaced on disk, so the next load can use the new list.
  EXPECT_EQ(json::parse(test::read_file(cache)), json::parse(mirror.body(VendorMirror::manifest_url())));
}

TEST(ClientJar, PlacedAndCheckedByTheDescription) {
  VendorMirror mirror("1.20.1");
  TempDir game;
  auto jar = ensure_client_jar(game.path(), "1.20.1", mirror.description());
  ASSERT_TRUE(jar) << jar.error();
  EXPECT_EQ(*jar, game / "versions/1.20.1/1.20.1.jar");
  const std::string url = mirror.description()["downloads"]["client"]["url"];
  EXPECT_EQ(test::read_file(*jar), mirror.body(url));

  // Present and good: no request.
  ASSERT_TRUE(ensure_client_jar(game.path(), "1.20.1", mirror.description()));
  EXPECT_EQ(mirror.count(url), 1u);

  // Without a digest the size alone is checked.
  json no_digest = mirror.description();
  no_digest["downloads"]["client"].erase("sha1");
  // A new folder for each variant makes the jar be downloaded and checked; in the first folder a
  // good jar is already present.
  TempDir other;
  ASSERT_TRUE(ensure_client_jar(other.path(), "1.20.1", no_digest));
  // With the digest removed, a wrong size is the only thing that can reject the download, and the
  // error has to name the size.
  no_digest["downloads"]["client"]["size"] = 5;
  TempDir third;
  auto wrong_size = ensure_client_jar(third.path(), "1.20.1", no_digest);
  ASSERT_FALSE(wrong_size);
  EXPECT_NE(wrong_size.error().find("размер"), std::string::npos) << wrong_size.error();

  json no_url = mirror.description();
  no_url["downloads"]["client"]["url"] = nullptr;
  // The first folder already holds a good jar, yet a description without a link is still an error:
  // the link is required before the present file can count.
  EXPECT_EQ(error_of(ensure_client_jar(game.path(), "1.20.1", no_url)),
            "В описании версии 1.20.1 нет ссылки на клиент");
}

}  // namespace
}  // namespace zelvik
