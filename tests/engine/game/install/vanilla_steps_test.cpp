// The vanilla steps one after another, as an installation runs them, against
// the vendor mirror: what a second run still does.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/utf8_path.hpp"
#include "engine/game/install/assets.hpp"
#include "engine/game/install/client_jar.hpp"
#include "engine/game/install/library_downloads.hpp"
#include "engine/game/install/natives.hpp"
#include "engine/game/install/version_catalogue.hpp"
#include "support/answers/recording_event_sink.hpp"
#include "support/files/temp_dir.hpp"
#include "support/services/vendor_mirror.hpp"

namespace zelvik {
namespace {

namespace fs = std::filesystem;
using test::RecordingEventSink;
using test::TempDir;
using test::VendorMirror;

// Each step feeds the next: the description yields the client jar, the libraries and the assets,
// and its resolved id, not the requested one, names the folders. A failed ASSERT leaves only this
// helper, so the calling test continues and its own comparisons run on whatever the sink holds by
// then.
void install(const fs::path& game, std::string_view id, RecordingEventSink& sink) {
  auto version = load_version_description(game, id, sink);
  ASSERT_TRUE(version) << version.error();
  ASSERT_TRUE(ensure_client_jar(game, version->id, version->json));
  auto selection = select_libraries(version->json, game / "libraries", kLinuxPlatform);
  ASSERT_TRUE(selection) << selection.error();
  ASSERT_TRUE(download_libraries(selection->libraries, sink, "Библиотеки…", 15, 45));
  install_natives(selection->natives, game / "versions" / utf8_path(version->id) / "natives", sink);
  auto assets = install_assets(game, version->id, sink, version->json);
  ASSERT_TRUE(assets) << assets.error();
}

TEST(VanillaSteps, ColdThenWarmOnEachKindOfVersion) {
  struct Case {
    std::string id;
    std::vector<std::string> cold;
    std::vector<std::string> warm;
  };
  // The lists pin the order and kind of steps, without percentages. The manifest step is missing
  // from the warm lists because the description was kept, and unpacking is missing because the
  // stamp matched. 1.20.1 has no natives step at all, while 1.6.4 lays out its old-style assets on
  // every run.
  const std::vector<Case> cases{
      {"1.20.1",
       {"files Читаем манифест версий…", "files Библиотеки…", "assets Ассеты игры…",
        "assets Ассеты игры: докачиваем 48…", "assets Ассеты K/N"},
       {"files Библиотеки…", "assets Ассеты игры…"}},
      {"1.7.10",
       {"files Читаем манифест версий…", "files Библиотеки…", "files Нативные библиотеки…",
        "files Распаковываем нативные библиотеки…", "assets Ассеты игры…",
        "assets Ассеты игры: докачиваем 48…", "assets Ассеты K/N"},
       {"files Библиотеки…", "files Нативные библиотеки…", "assets Ассеты игры…"}},
      {"1.6.4",
       {"files Читаем манифест версий…", "files Библиотеки…", "files Нативные библиотеки…",
        "files Распаковываем нативные библиотеки…", "assets Ассеты игры…",
        "assets Ассеты игры: докачиваем 60…", "assets Ассеты K/N",
        "assets Раскладываем ассеты старой версии…"},
       {"files Библиотеки…", "files Нативные библиотеки…", "assets Ассеты игры…",
        "assets Раскладываем ассеты старой версии…"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // Mirror and game folder are new for each version, so the first run is truly cold, and the
    // second run finds only what the first one left.
    VendorMirror mirror(c.id, {.asset_limit = 60});
    TempDir game;
    RecordingEventSink cold;
    install(game.path(), c.id, cold);
    EXPECT_EQ(cold.steps(), c.cold);

    // Taken after the cold run: the warm run still reports its library and asset steps, but must
    // serve them from disk without a single request.
    const size_t requests = mirror.count_all();
    RecordingEventSink warm;
    install(game.path(), c.id, warm);
    EXPECT_EQ(warm.steps(), c.warm);
    EXPECT_EQ(mirror.count_all(), requests);
  }
}

}  // namespace
}  // namespace zelvik
