/*
 * Runs play() against a fake account server and a fake launch, following it from sign-in through
 * the build, the mods and the server list to the launch, the report and the hiding of the window.
 * A test sets the account, settings and build of a PlayWorld, publishes the build and calls run().
 * Results are read from the recorded requests, reports, progress lines and the files on disk. The
 * quick-play target, the quitting flag and the cancel flag belong to the process and not to a
 * PlayWorld, so their values carry over from one run to the next.
 */
#include "commands/play_command.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "base/utf8_path.hpp"
#include "commands/play_commands.hpp"
#include "commands/server_build_fixture.hpp"
#include "commands/verify_files_command.hpp"
#include "engine/core/fs/folders.hpp"
#include "engine/core/runtime/process_state.hpp"
#include "engine/game/profiles/profile_dir.hpp"
#include "engine/game/profiles/profiles.hpp"
#include "engine/game/worlds/servers_dat.hpp"
#include "engine/online/modpack/mod_sync.hpp"

namespace zelvik {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using test::read_file;
using test::write_file;
namespace paths = test::account_paths;

constexpr const char* kBadBuild = "Сервер прислал некорректное описание сборки.";

struct Report {
  bool success;
  uint64_t ms;
};

// play with a launch that records what it was given and answers `launch_answer`.
struct PlayWorld : test::ServerBuildWorld {
  // Read at the moment of the launch, so a test may replace it any time before run().
  Result<std::string> launch_answer = std::string("started");
  std::vector<LaunchRequest> launched;
  // A copy of quick_play_target taken inside each launch, index for index with launched. It cannot
  // be read afterwards, because play leaves the target empty when it returns.
  std::vector<std::optional<QuickPlayTarget>> slot_at_launch;
  std::vector<Report> reports;
  // Runs inside the fake launch, after the request is recorded and before the answer is given, so
  // play is still under way. Left empty, it is skipped.
  std::function<void()> during_launch;

  // The lambdas capture this, so every run with these seams, even one nested in another, adds to
  // the same records of this PlayWorld.
  PlaySeams seams() {
    return {.launch_game =
                [this](const LaunchRequest& request) {
                  launched.push_back(request);
                  slot_at_launch.push_back(quick_play_target.get());
                  if (during_launch) during_launch();
                  return launch_answer;
                },
            .report_launch =
                [this](bool success, uint64_t ms) {
                  reports.push_back({success, ms});
                }};
  }
  Result<std::string> run() { return play(sink, seams()); }

  fs::path servers_dat() const { return profile_dir(kServerProfileId) / utf8_path(kServersDatFile); }
  // The server the launch was told to join.
  std::optional<std::string> joined() const {
    // Names a server only for exactly one launch. No launch, several launches and a launch without
    // a target all give nullopt, so callers check separately that play answered "started".
    if (slot_at_launch.size() != 1 || !slot_at_launch[0]) return std::nullopt;
    // EXPECT and not ASSERT: a failing ASSERT returns without a value, which does not compile in a
    // function that has to return one.
    EXPECT_FALSE(slot_at_launch[0]->world);
    return slot_at_launch[0]->server;
  }
};

TEST(Play, SignsInSyncsListsTheServerAndLaunchesWithItsRequest) {
  PlayWorld w;
  w.sign_in();
  w.set([](Settings& s) { s.ramMb = 3072; });
  w.build["mods"] = nlohmann::json::array({w.serve_mod("a.jar", "a bytes")});
  w.publish();

  ASSERT_EQ(w.run(), "started");
  // The whole list is compared, so the order of the stages is fixed too. The fake launch emits
  // nothing, which is why the list ends with the mods.
  EXPECT_EQ(w.sink.progress(),
            (std::vector<std::string>{"auth 1.0 Проверяем вход в ZELVIK ID…",
                                      "manifest 3.0 Получаем сборку сервера…", "mods 5.0 Моды: a.jar"}));
  ASSERT_EQ(w.launched.size(), 1u);
  const LaunchRequest& request = w.launched[0];
  EXPECT_EQ(request.app, &w.sink);
  EXPECT_EQ(request.game_version, "1.20.1");
  EXPECT_EQ(request.nick, "Steve");
  EXPECT_EQ(request.profile_id, "zelvik-rp");
  EXPECT_EQ(request.uuid, "0f2c-77");
  EXPECT_EQ(request.access_token, "tok-steve");
  EXPECT_EQ(request.xuid, "");
  EXPECT_EQ(request.account_url, "https://id.zelvikrp.ru");
  EXPECT_EQ(request.ram_mb, 3072u);
  EXPECT_TRUE(request.fabric);
  EXPECT_TRUE(request.report_crash);

  EXPECT_EQ(w.joined(), "play.zelvik.test:25565");
  // Emptied after the launch, so that a later launch cannot join this server by accident.
  EXPECT_FALSE(quick_play_target.get());
  const auto entries = read_servers_dat(read_file(w.servers_dat()));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "Зельвик РП");
  EXPECT_EQ(entries[0].ip, "play.zelvik.test:25565");
  const auto profiles = load_profiles();
  ASSERT_FALSE(profiles.empty());
  EXPECT_EQ(profiles[0].name, "zelvik-rp");
  EXPECT_EQ(profiles[0].version, "1.20.1");
  EXPECT_EQ(profiles[0].loader_version, "0.15.11");
  EXPECT_EQ(read_file(server_mods_dir() / "a.jar"), "a bytes");

  ASSERT_EQ(w.reports.size(), 1u);
  EXPECT_TRUE(w.reports[0].success);
  EXPECT_EQ(w.hides.load(), 1);
  // The administrator's status is asked only when a switch needs it.
  EXPECT_EQ(w.server.count(paths::kAdminStatus), 0u);
}

// The window's close marks the launcher as ending at once (its downloads are
// cancelled only later, once the loop is over): at whatever stage of play it
// comes, the next step sees it and no launch follows.
TEST(Play, AnEndAtAnyStageBeforeTheLaunchLaunchesNothing) {
  for (const char* stage : {"auth", "manifest", "mods"}) {
    SCOPED_TRACE(stage);
    PlayWorld w;
    w.sign_in();
    // Gives the mods stage something to fetch, and so a progress event for the last case to act
    // on.
    w.build["mods"] = nlohmann::json::array({w.serve_mod("a.jar", "a bytes")});
    w.publish();
    // The flag goes up from inside the progress event, while play is in the middle of that stage,
    // so only a check made after the event can notice it.
    w.sink.on_emit = [stage](std::string_view event, const std::string& payload) {
      if (event == "launch-progress" && json::parse(payload)["stage"] == stage) quitting_flag = true;
    };
    const auto answer = w.run();
    // Lowered before the assertions: a failing ASSERT leaves the test at once and would keep the
    // flag raised for the tests that follow.
    quitting_flag = false;
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Запуск отменён");
    EXPECT_TRUE(w.launched.empty());
    // The last progress line must belong to the stage where the end came. For "auth" the first
    // four characters of "auth 1.0 …" are compared, so a later "manifest 3.0 …" line would fail.
    EXPECT_EQ(w.sink.progress().back().substr(0, std::string_view(stage).size()), stage);
  }
}

TEST(Play, ABuildThatIsNotFabricWithAVersionStopsBeforeTheProfileList) {
  // The loader name is matched by case, so "Fabric" is refused just like "quilt". The version must
  // be text and not empty, so "" and the number 5 are refused as well.
  const json bad[] = {{{"minecraft", "1.20.1"}, {"loader", "Fabric"}},
                      {{"minecraft", "1.20.1"}, {"loader", "quilt"}},
                      {{"minecraft", ""}, {"loader", "fabric"}},
                      {{"minecraft", 5}, {"loader", "fabric"}}};
  for (const auto& build : bad) {
    PlayWorld w;
    w.sign_in();
    // Compared byte for byte after the run, so even a rewrite with the same meaning would show.
    const std::string profiles_before = R"([{"name":"mine","version":"1.19.4"}])";
    write_file(data_dir() / utf8_path(kProfilesFile), profiles_before);
    w.build = build;
    w.publish();
    EXPECT_EQ(w.run(), fail(kBadBuild)) << build;
    EXPECT_EQ(read_file(data_dir() / utf8_path(kProfilesFile)), profiles_before) << build;
    // Two lines, auth and manifest: the build is refused before the mods stage says anything.
    EXPECT_EQ(w.sink.progress().size(), 2u) << build;
    EXPECT_TRUE(w.launched.empty());
    ASSERT_EQ(w.reports.size(), 1u);
    EXPECT_FALSE(w.reports[0].success);
    EXPECT_EQ(w.hides.load(), 0);
  }
}

// The server is joined unless the address is blank, or the build allows
// skipping and an administrator whom the account server confirms asked for it.
TEST(Play, JoinTable) {
  // The account server is asked about the administrator only when the address is not blank,
  // skipJoin is true and the switch is on. Row one has both of the latter but a blank address, so
  // nothing is asked. Rows six and seven meet all three and ask once: a confirmed administrator
  // skips the join, anyone else still joins "h.test". An absent skipJoin counts as false.
  const struct {
    const char* address;
    std::optional<bool> skip_join;
    bool no_autojoin;
    bool admin;
    bool joined;
    size_t admin_asks;
  } cases[] = {
      {"   ", true, true, true, false, 0},
      {"", std::nullopt, false, false, false, 0},
      {" h.test ", std::nullopt, true, true, true, 0},
      {" h.test ", true, false, true, true, 0},
      {" h.test ", false, true, true, true, 0},
      {" h.test ", true, true, true, false, 1},
      {" h.test ", true, true, false, true, 1},  // the switch alone is not enough
  };
  for (const auto& c : cases) {
    const std::string what =
        fmt::format("address «{}» skipJoin {} adminNoAutojoin {} admin {}", c.address,
                    c.skip_join ? (*c.skip_join ? "true" : "false") : "absent", c.no_autojoin, c.admin);
    PlayWorld w;
    // Sets what the account server will say about the player, while the setting below is only the
    // player's own wish. The rows vary the two separately.
    w.sign_in(c.admin);
    w.set([&](Settings& s) { s.adminNoAutojoin = c.no_autojoin; });
    w.build["server"] = {{"address", c.address}, {"name", ""}};
    // Written only when the row has a value, since an explicit false would hide the case of an
    // absent field.
    if (c.skip_join) w.build["skipJoin"] = *c.skip_join;
    w.publish();

    ASSERT_EQ(w.run(), "started") << what;
    EXPECT_EQ(w.joined(), c.joined ? std::optional<std::string>("h.test") : std::nullopt) << what;
    if (c.joined) {
      const auto entries = read_servers_dat(read_file(w.servers_dat()));
      ASSERT_EQ(entries.size(), 1u) << what;
      EXPECT_EQ(entries[0].name, "") << what;  // an empty name stays empty
      EXPECT_EQ(entries[0].ip, "h.test") << what;
    } else {
      // Without a join the server list is not created at all, not even as an empty one.
      EXPECT_FALSE(fs::exists(w.servers_dat())) << what;
    }
    EXPECT_FALSE(quick_play_target.get()) << what;
    EXPECT_EQ(w.server.count(paths::kAdminStatus), c.admin_asks) << what;
  }
}

// The mods are skipped only when the build allows the player's own mods and an
// administrator whom the account server confirms switched the check off.
TEST(Play, ModSkipTable) {
  // synced tells whether a.jar is fetched, extra_kept whether the player's mine.jar survives. With
  // ownMods on, the extra jar stays even when the sync runs, as in rows two and three. With it
  // off, the sync runs and removes the extra jar even for a confirmed administrator with the
  // switch on, as in row four.
  const struct {
    bool own_mods;
    bool skip_mods;
    bool admin;
    bool synced;
    bool extra_kept;
  } cases[] = {
      {true, true, true, false, true}, {true, true, false, true, true},  // the switch alone is not enough
      {true, false, true, true, true}, {false, true, true, true, false}, {false, false, false, true, false},
  };
  for (const auto& c : cases) {
    const std::string what =
        fmt::format("ownMods {} adminSkipMods {} admin {}", c.own_mods, c.skip_mods, c.admin);
    PlayWorld w;
    w.sign_in(c.admin);
    w.set([&](Settings& s) { s.adminSkipMods = c.skip_mods; });
    w.build["ownMods"] = c.own_mods;
    w.build["mods"] = nlohmann::json::array({w.serve_mod("a.jar", "a bytes")});
    w.publish();
    write_file(server_mods_dir() / "mine.jar", "mine");

    ASSERT_EQ(w.run(), "started") << what;
    const auto progress = w.sink.progress();
    // Skipping the check still emits one mods line, at 25.0 instead of 5.0, so the count is three
    // either way and progress[2] can be read.
    ASSERT_EQ(progress.size(), 3u) << what;
    EXPECT_EQ(progress[2],
              c.synced ? "mods 5.0 Моды: a.jar" : "mods 25.0 Моды не проверяются (режим администратора)")
        << what;
    EXPECT_EQ(fs::exists(server_mods_dir() / "a.jar"), c.synced) << what;
    EXPECT_EQ(fs::exists(server_mods_dir() / "mine.jar"), c.extra_kept) << what;
  }
}

// Every end is reported, with success only for a launch, except a cancelled
// download; the window hides only after a launch, when the setting says so.
TEST(Play, ReportAndHideRule) {
  // An empty report means that none is sent, otherwise it holds the success value expected. A
  // cancelled download is known by its whole text: "Установка отменена" goes unreported, while the
  // same words after "Ошибка: " count as an ordinary failure and are reported.
  const struct {
    Result<std::string> launch;
    bool signed_in;
    bool hide_on_launch;
    std::optional<bool> report;
    int hides;
  } cases[] = {
      {std::string("started"), true, true, true, 1},
      {std::string("started"), true, false, true, 0},
      {fail("Установка отменена"), true, true, std::nullopt, 0},
      {fail("Ошибка: Установка отменена"), true, true, false, 0},
      {fail("Запуск отменён"), true, true, false, 0},
      {std::string("started"), false, true, false, 0},
  };
  for (const auto& c : cases) {
    const std::string what = c.launch ? *c.launch : c.launch.error();
    PlayWorld w;
    if (c.signed_in) w.sign_in();
    w.set([&](Settings& s) { s.hideOnLaunch = c.hide_on_launch; });
    w.publish();
    w.launch_answer = c.launch;

    const auto result = w.run();
    if (c.signed_in) {
      // Whatever the launch answers, text or error, comes back from play unchanged.
      EXPECT_EQ(result, c.launch) << what;
    } else {
      EXPECT_EQ(result, fail("Войдите в ZELVIK ID заново — сессия истекла.")) << what;
      EXPECT_TRUE(w.launched.empty());
    }
    ASSERT_EQ(w.reports.size(), c.report ? 1u : 0u) << what;
    if (c.report) {
      EXPECT_EQ(w.reports[0].success, *c.report) << what;
    }
    EXPECT_EQ(w.hides.load(), c.hides) << what;
    EXPECT_FALSE(quick_play_target.get()) << what;
  }
}

// While a launch prepares the game folder, a second launch or a file check is
// turned away at once and changes nothing: not the cancel, not the quick-play
// target, not the files.
TEST(Play, ASecondLaunchOrCheckOfTheFolderIsTurnedAway) {
  PlayWorld w;
  w.sign_in();
  w.publish();
  std::vector<Result<std::string>> second;
  // The nested calls run on the same thread as the first play, which still holds the folder. If
  // they waited for it instead of failing at once, the test would never end.
  w.during_launch = [&] {
    // Stands for the player cancelling the first launch. If the second play lowered the flag
    // before being turned away, that cancel would be lost.
    launch_cancel_flag = true;
    // Taken before the nested calls and compared after them, so even one extra request for the
    // build would show.
    const size_t asked = w.server.count(paths::kModpack);
    // A sink of their own keeps the events of the nested calls apart from those of the first
    // launch.
    test::RecordingEventSink other;
    second.push_back(play(other, w.seams()));
    second.push_back(verify_files(other, true, {.install_version = {}}));
    EXPECT_TRUE(other.events().empty());
    EXPECT_TRUE(launch_cancel_flag.load());
    EXPECT_EQ(quick_play_target.get()->server, "play.zelvik.test:25565");
    EXPECT_EQ(w.server.count(paths::kModpack), asked);
    EXPECT_EQ(verify_in_progress.load(), 0);
  };
  ASSERT_EQ(w.run(), "started");
  // Checked before the final run, which calls during_launch again and adds two more answers.
  EXPECT_EQ(second, (std::vector<Result<std::string>>{fail(std::string(kGameFolderBusyText)),
                                                      fail(std::string(kGameFolderBusyText))}));
  // The nested play records into the same lists, so a second launch would make this 2. The count
  // of reports shows that a launch turned away is not reported either.
  EXPECT_EQ(w.launched.size(), 1u);
  EXPECT_EQ(w.reports.size(), 1u);
  // Once it is over the folder is free again.
  EXPECT_EQ(w.run(), "started");
}

}  // namespace
}  // namespace zelvik
