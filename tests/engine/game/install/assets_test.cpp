/*
 * Installs a game's assets from a local mirror into a temporary folder and judges the run by three
 * traces: the progress events, the files on disk and the requests the mirror counted.
 * install_assets reads the index, fetches the missing objects and writes a ".done" marker once all
 * are there; a later launch that finds the marker asks for no objects. A failed object or a cancel
 * leaves no marker, so the next run looks again. For an old index the objects are then laid out
 * under their real names, which the last tests also check directly through layout_legacy_assets.
 * The cancel flag and the log callback are shared by the whole process, so a test that sets one
 * puts it back.
 */
#include "engine/game/install/assets.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>

#include "base/utf8_path.hpp"
#include "engine/core/download/download_set.hpp"
#include "engine/core/download/start_order.hpp"
#include "engine/core/fs/io_error.hpp"
#include "engine/core/runtime/launcher_log.hpp"
#include "engine/core/runtime/process_state.hpp"
#include "engine/game/install/legacy_assets.hpp"
#include "support/answers/failure_text.hpp"
#include "support/answers/recording_event_sink.hpp"
#include "support/files/temp_dir.hpp"
#include "support/services/vendor_mirror.hpp"

namespace zelvik {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::RecordingEventSink;
using test::TempDir;
using test::VendorMirror;

// The mirror counts and holds requests by host, so this has to be the host that asset_object_url
// builds its addresses with.
constexpr std::string_view kResourcesHost = "resources.download.minecraft.net";
// The step's opening event, sent before the marker or the cancel flag has any effect: a repeated
// run and a cancelled one both still report it.
const std::string kStarted = "assets 55.0 Ассеты игры…";
const std::string kLegacy = "assets 86.0 Раскладываем ассеты старой версии…";

// Objects are filed under the first two characters of their hash: "aa11" lies at
// assets/objects/aa/aa11.
fs::path object_file(const fs::path& game, const std::string& hash) {
  return game / "assets/objects" / utf8_path(hash.substr(0, 2)) / utf8_path(hash);
}

// Puts the mirror's bytes of the first `n` objects of its index into the game folder.
void place_objects(const VendorMirror& mirror, const fs::path& game, size_t n) {
  for (const auto& object : read_asset_objects(mirror.asset_index())) {
    // Tests the count before lowering it, so 0 places nothing. The objects left out are those at
    // the end of the index.
    if (n-- == 0) break;
    test::write_file(object_file(game, object.hash),
                     mirror.body(asset_object_url(object.hash.substr(0, 2), object.hash)));
  }
}

// Named after the index's id, not the game version.
fs::path marker_of(const fs::path& game, const VendorMirror& mirror) {
  return game / "assets/indexes" /
         utf8_path(mirror.description()["assetIndex"]["id"].get<std::string>() + ".done");
}

// Lowers the cancel flag again whatever the test does.
struct CancelReset {
  // Runs even when a failed ASSERT leaves the test early. A flag left up would cancel the installs
  // of the tests that follow in the same process.
  ~CancelReset() { launch_cancel_flag.store(false); }
};

TEST(Assets, MissingObjectsAtMost64AtOnceWithThrottledProgressThenOnlyTheMarker) {
  // The mirror speaks HTTP/1.1, one request a connection: it sees the set's
  // bound or the connections a host is given, whichever is fewer.
  constexpr size_t kAtTheServer = std::min(kAssetConcurrency, kConnectionsPerHost);
  // The mirror holds requests until this many are open together, which makes the peak checked
  // below exact instead of a matter of timing.
  VendorMirror mirror("1.20.1",
                      {.gather = {{std::string(kResourcesHost), kAtTheServer}}, .synthetic_assets = 300});
  TempDir game;
  // 200 of 300 objects are already in place, so 100 are missing.
  place_objects(mirror, game.path(), 200);
  RecordingEventSink sink;
  auto result = install_assets(game.path(), "1.20.1", sink, mirror.description());
  ASSERT_TRUE(result) << result.error();
  // Success with no path inside: this index needs no legacy layout.
  EXPECT_FALSE(*result);

  std::vector<std::string> expected{kStarted, "assets 55.0 Ассеты игры: докачиваем 100…"};
  // One event for every 5 of the 100 missing objects. The bar runs from 55 to 85 over the missing
  // ones, while the text counts all of them: k = 5 gives 56.5 and "205/300", k = 100 gives 85.0
  // and "300/300".
  for (int k = 5; k <= 100; k += 5) {
    expected.push_back(fmt::format("assets {:.1f} Ассеты {}/300", 55 + 30.0 * k / 100, 200 + k));
  }
  EXPECT_EQ(sink.progress(), expected);
  EXPECT_EQ(test::read_file(marker_of(game.path(), mirror)), "ok");
  for (const auto& object : read_asset_objects(mirror.asset_index())) {
    EXPECT_EQ(fs::file_size(object_file(game.path(), object.hash)), object.size);
  }
  // Objects already on disk were not asked for again.
  EXPECT_EQ(mirror.count_host(kResourcesHost), 100u);
  EXPECT_EQ(mirror.peak_in_flight(kResourcesHost), kAtTheServer);

  // With the marker written, a second run sends its opening event and makes no further object
  // request.
  RecordingEventSink again;
  ASSERT_TRUE(install_assets(game.path(), "1.20.1", again, mirror.description()));
  EXPECT_EQ(again.progress(), std::vector<std::string>{kStarted});
  EXPECT_EQ(mirror.count_host(kResourcesHost), 100u);
}

// The index's sizes go with the objects: the largest are asked for first, so
// that no large object is left to the end of the set on a connection of its
// own. The mirror holds the first requests until the host's connections are
// all in use, so that those are exactly the ones the set started first.
// The set's start order works on the index's sizes: without them every
// object would start in the index's order.
TEST(Assets, TheObjectsStartInTheOrderTheirSizesGive) {
  constexpr size_t kAtTheServer = std::min(kAssetConcurrency, kConnectionsPerHost);
  VendorMirror mirror("1.20.1",
                      {.gather = {{std::string(kResourcesHost), kAtTheServer}}, .synthetic_assets = 200});
  TempDir game;
  RecordingEventSink sink;
  ASSERT_TRUE(install_assets(game.path(), "1.20.1", sink, mirror.description()));

  std::vector<std::string> paths;
  std::vector<uint64_t> sizes;
  std::set<std::string> listed;
  for (const auto& object : read_asset_objects(mirror.asset_index())) {
    std::string path = "/" + object.hash.substr(0, 2) + "/" + object.hash;
    // An object can be listed under several names but is one download. Skipping repeats keeps
    // paths and sizes in step, so that one position in the order fits both.
    if (!listed.insert(path).second) continue;
    paths.push_back(std::move(path));
    sizes.push_back(object.size.value_or(0));
  }
  // Gives positions in the list, not sizes. The first ones are compared as sets below, because
  // requests on parallel connections may arrive in any order among themselves.
  const auto order = start_order(sizes);
  std::set<std::string> first;
  for (size_t i = 0; i < kAtTheServer; ++i) first.insert(paths[order[i]]);
  std::set<std::string> asked_first;
  for (const auto& request : mirror.server().requests()) {
    // The mirror also answers requests to other hosts, which say nothing about the order of the
    // objects.
    if (!request.header("Host").value_or("").starts_with(kResourcesHost)) continue;
    if (asked_first.size() == kAtTheServer) break;
    asked_first.insert(request.path);
  }
  EXPECT_EQ(asked_first, first);
}

TEST(Assets, ProgressStepFollowsTheNumberMissing) {
  struct Case {
    size_t missing;
    size_t object_events;
  };
  // A step is a twentieth of the missing objects, but at least one: 40 / 20 = 2 gives 20 events,
  // while 19 / 20 rounds down to 0 and so each of the 19 reports. With nothing missing there are
  // no object events.
  for (const Case c : {Case{19, 19}, Case{40, 20}, Case{0, 0}}) {
    SCOPED_TRACE(c.missing);
    VendorMirror mirror("1.20.1", {.synthetic_assets = 40});
    TempDir game;
    place_objects(mirror, game.path(), 40 - c.missing);
    RecordingEventSink sink;
    ASSERT_TRUE(install_assets(game.path(), "1.20.1", sink, mirror.description()));
    // The opening event, and when something is missing the one that says how many will be fetched.
    const size_t extra = c.missing > 0 ? 2 : 1;
    EXPECT_EQ(sink.progress().size(), extra + c.object_events);
    // The marker is written even if every object was already there, which spares the next launch
    // the look through them.
    EXPECT_TRUE(fs::exists(marker_of(game.path(), mirror)));
  }
}

// An object's name is its SHA-1: the player's file check repairs one whose
// bytes changed even though its length did not.
TEST(Assets, FileCheckRepairsAnObjectOfTheRightSizeWithWrongBytes) {
  VendorMirror mirror("1.20.1", {.synthetic_assets = 30});
  TempDir game;
  RecordingEventSink cold;
  ASSERT_TRUE(install_assets(game.path(), "1.20.1", cold, mirror.description()));
  const auto object = read_asset_objects(mirror.asset_index())[7];
  const fs::path file = object_file(game.path(), object.hash);
  std::string damaged = test::read_file(file);
  // Changes bits of one byte, so the length still matches the index and the SHA-1 no longer does.
  damaged[damaged.size() / 2] ^= 0x5a;
  test::write_file(file, damaged);

  // An ordinary launch goes by the marker and leaves the damaged file as it is.
  RecordingEventSink launch;
  ASSERT_TRUE(install_assets(game.path(), "1.20.1", launch, mirror.description()));
  EXPECT_EQ(test::read_file(file), damaged);

  RecordingEventSink check;
  {
    // The check lasts as long as this guard lives, hence the block around the call. It makes the
    // install look at the contents despite the marker.
    VerifyInProgressGuard verifying;
    ASSERT_TRUE(install_assets(game.path(), "1.20.1", check, mirror.description()));
  }
  // One object of 30 was bad, so the single download takes the bar straight from 55 to 55 + 30 * 1
  // / 1 = 85, and the count from 29 to 30.
  EXPECT_EQ(check.progress(), (std::vector<std::string>{kStarted, "assets 55.0 Ассеты игры: докачиваем 1…",
                                                        "assets 85.0 Ассеты 30/30"}));
  EXPECT_EQ(test::read_file(file), mirror.body(asset_object_url(object.hash.substr(0, 2), object.hash)));
}

TEST(Assets, FailedObjectLeavesNoMarkerAndIsFetchedNextTime) {
  VendorMirror mirror("1.20.1", {.synthetic_assets = 10});
  TempDir game;
  const auto object = read_asset_objects(mirror.asset_index())[3];
  const std::string url = asset_object_url(object.hash.substr(0, 2), object.hash);
  mirror.set_status(url, 404);
  std::vector<std::string> logged;
  set_launcher_log([&](std::string_view text) { logged.emplace_back(text); });
  RecordingEventSink first;
  // A missing object does not fail the install: the call succeeds, and the loss is told through
  // the log, the progress text and a warning.
  ASSERT_TRUE(install_assets(game.path(), "1.20.1", first, mirror.description()));
  set_launcher_log({});
  EXPECT_EQ(logged, std::vector<std::string>{"ассеты: не скачались 1 из 10, метка готовности не записана"});
  EXPECT_FALSE(fs::exists(marker_of(game.path(), mirror)));
  EXPECT_FALSE(fs::exists(object_file(game.path(), object.hash)));
  // The play bar's last word of the step counts the missing object.
  ASSERT_FALSE(first.progress().empty());
  EXPECT_EQ(first.progress().back(), "assets 85.0 " + missing_assets_text(1, 10));
  EXPECT_NE(missing_assets_text(1, 10).find("1 из 10"), std::string::npos);
  // The page keeps the count in view as the launch's warning.
  const auto events = first.events();
  // Exactly one warning, however often progress is reported. Its payload is a JSON string, so the
  // expected text is encoded the same way.
  EXPECT_EQ(std::count(events.begin(), events.end(),
                       std::pair<std::string, std::string>(
                           "launch-warning", nlohmann::json(missing_assets_text(1, 10)).dump())),
            1);

  // Takes the 404 away, so the object can be fetched again.
  mirror.set_status(url, 0);
  const size_t before = mirror.count_host(kResourcesHost);
  RecordingEventSink second;
  ASSERT_TRUE(install_assets(game.path(), "1.20.1", second, mirror.description()));
  // One more request: the nine objects that arrived the first time are not fetched again.
  EXPECT_EQ(mirror.count_host(kResourcesHost), before + 1);
  EXPECT_TRUE(fs::exists(marker_of(game.path(), mirror)));
}

// Sets the cancel flag when the first object has arrived.
class CancellingSink : public test::RecordingEventSink {
 public:
  void emit(std::string_view event, std::string payload_json) override {
    // Matches a count such as "Ассеты 15/300". The opening event and the one announcing the
    // download have no slash, so the cancel comes once objects are arriving.
    if (payload_json.find("Ассеты ") != std::string::npos && payload_json.find('/') != std::string::npos) {
      launch_cancel_flag.store(true);
    }
    // The payload is moved away here, so the search in it has to come first.
    RecordingEventSink::emit(event, std::move(payload_json));
  }
};

TEST(Assets, CancelStopsTheRemainingDownloadsAndWritesNoMarker) {
  // Declared first and so destroyed last, after the sink that raises the flag.
  CancelReset reset;
  // The delay keeps most of the 300 downloads waiting when the cancel comes.
  VendorMirror mirror("1.20.1", {.delay = std::chrono::milliseconds(20), .synthetic_assets = 300});
  TempDir game;
  CancellingSink sink;
  auto result = install_assets(game.path(), "1.20.1", sink, mirror.description());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Запуск отменён");
  EXPECT_FALSE(fs::exists(marker_of(game.path(), mirror)));
  // No exact number: requests already under way when the flag goes up still count.
  EXPECT_LT(mirror.count_host(kResourcesHost), 300u);

  // Now the flag is up before the call. The install sends its opening event, then stops without
  // announcing a download.
  launch_cancel_flag.store(true);
  RecordingEventSink before_start;
  EXPECT_EQ(test::failure_text(install_assets(game.path(), "1.20.1", before_start, mirror.description())),
            "Запуск отменён");
  EXPECT_EQ(before_start.progress(), std::vector<std::string>{kStarted});
}

TEST(Assets, DescriptionWithoutAUsableIndex) {
  VendorMirror mirror("1.20.1", {.synthetic_assets = 1});
  TempDir game;
  json no_index = mirror.description();
  no_index.erase("assetIndex");
  json number_id = mirror.description();
  number_id["assetIndex"]["id"] = 5;
  json escaping_id = mirror.description();
  // An id becomes a file name under assets/indexes; this one would lead out of that folder.
  escaping_id["assetIndex"]["id"] = "../5";
  for (const auto& version : {no_index, number_id}) {
    RecordingEventSink sink;
    EXPECT_EQ(test::failure_text(install_assets(game.path(), "1.20.1", sink, version)),
              "В описании версии 1.20.1 нет индекса ассетов");
  }
  RecordingEventSink sink;
  EXPECT_FALSE(install_assets(game.path(), "1.20.1", sink, escaping_id));
  // None of the three descriptions left even the index folder behind, so the id is refused before
  // anything is written.
  EXPECT_FALSE(fs::exists(game / "assets/indexes"));
}

TEST(Assets, LegacyIndexIsLaidOutUnderItsNames) {
  VendorMirror mirror("1.6.4", {.asset_limit = 120});
  TempDir game;
  RecordingEventSink sink;
  auto result = install_assets(game.path(), "1.6.4", sink, mirror.description());
  ASSERT_TRUE(result) << result.error();
  // The outer check is for success, this one for a path inside it: an old index yields the folder
  // with the laid-out files.
  ASSERT_TRUE(*result);
  EXPECT_EQ(**result, game / "assets/virtual/legacy");
  EXPECT_EQ(sink.progress().back(), kLegacy);
  for (const auto& object : read_asset_objects(mirror.asset_index())) {
    EXPECT_EQ(test::read_file(**result / utf8_path(object.name)),
              test::read_file(object_file(game.path(), object.hash)));
  }

  RecordingEventSink again;
  ASSERT_TRUE(install_assets(game.path(), "1.6.4", again, mirror.description()));
  // The marker spares the downloads but not the layout, which is gone through on each launch.
  EXPECT_EQ(again.progress(), (std::vector<std::string>{kStarted, kLegacy}));
}

TEST(LegacyAssets, Layout) {
  TempDir game;
  auto object = [](const std::string& hash) { return json{{"hash", hash}, {"size", 3}}; };
  test::write_file(game / "assets/objects/aa/aa11", "abc");
  // The second object is not on disk; the layout still succeeds with the one that is.
  const json index{{"objects", {{"sounds/a.ogg", object("aa11")}, {"gone.ogg", object("bb22")}}}};
  // The blanks around the id are trimmed: the folder is "legacy".
  auto laid = layout_legacy_assets(game.path(), index, " legacy ");
  ASSERT_TRUE(laid) << laid.error();
  EXPECT_EQ(*laid, game / "assets/virtual/legacy");
  EXPECT_EQ(test::read_file(game / "assets/virtual/legacy/sounds/a.ogg"), "abc");

  // The name would put the file one folder up, in assets/virtual. Its object is on disk, so the
  // refusal comes from the name alone.
  const json escaping{{"objects", {{"../x.ogg", object("aa11")}}}};
  EXPECT_FALSE(layout_legacy_assets(game.path(), escaping, "legacy"));
  EXPECT_FALSE(fs::exists(game / "assets/virtual/x.ogg"));

  // With no object on disk the outcome depends on the target folder: "other" is new and would stay
  // empty, so the call fails and counts both files, while "legacy" still holds a.ogg from above
  // and passes.
  const json all_missing{{"objects", {{"a.ogg", object("cc33")}, {"b.ogg", object("dd44")}}}};
  EXPECT_EQ(test::failure_text(layout_legacy_assets(game.path(), all_missing, "other")),
            "Ассеты старой версии не скачались (2 файлов). Проверь интернет и нажми «Починить сборку».");
  // An earlier layout is still there: the missing objects are left out.
  EXPECT_TRUE(layout_legacy_assets(game.path(), all_missing, "legacy"));
}

// A copy that fails says why in the system's own words (on Windows its own
// code and message, never the C library's).
TEST(LegacyAssets, AFailedCopyIsToldInTheSystemsWords) {
  TempDir game;
  test::write_file(game / "assets/objects/aa/aa11", "abc");
  // A folder stands where the file should go, so the copy fails on every platform.
  fs::create_directories(game / "assets/virtual/legacy/sounds/a.ogg");
  const json index{{"objects", {{"sounds/a.ogg", json{{"hash", "aa11"}, {"size", 3}}}}}};
#ifdef _WIN32
  const std::error_code folder_in_the_way{5, std::system_category()};
#else
  const std::error_code folder_in_the_way{EISDIR, std::generic_category()};
#endif
  // The message names the asset as the index does, not by its hash, and the system's text follows.
  EXPECT_EQ(layout_legacy_assets(game.path(), index, "legacy").error(),
            "Не удалось разложить ассет sounds/a.ogg: " + system_error_text(folder_in_the_way));
}

}  // namespace
}  // namespace zelvik
