/*
 * Runs verify_files against a fake server build and checks its answer, its progress events, the
 * mod files on disk and the verify_in_progress counter. A test edits the build, publishes it, runs
 * the command and then reads what was recorded, so edits to the build come before publish.
 * CheckWorld replaces the game installation with a recorder. The counter and launch_cancel_flag
 * live outside the world, which is why the cases check what a run leaves in them. The last test
 * sends the same command through the dispatcher and runs the queued tasks by hand.
 */
#include "commands/verify_files_command.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "commands/dispatcher.hpp"
#include "commands/play_command.hpp"
#include "commands/server_build_fixture.hpp"
#include "engine/core/fs/folders.hpp"
#include "engine/core/runtime/running_games.hpp"
#include "engine/online/modpack/mod_sync.hpp"
#include "support/game/other_launchers_game.hpp"
#include "support/game/running_game.hpp"

namespace zelvik {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;
namespace paths = test::account_paths;

// Answers are compared whole, so a change of wording must be repeated here, and for the mods text
// also in the dispatcher test, which spells it out as a JSON string.
constexpr const char* kGameChecked = "Файлы игры проверены — всё в порядке.";
constexpr const char* kModsChecked = "Моды сборки проверены — всё в порядке.";

struct Installed {
  std::string game_version;
  std::optional<std::string> loader_version;
  // The value of verify_in_progress read inside the install call: 1 shows that the counter was
  // raised before that step began.
  int64_t counter;
};

// verify_files with an installation that records what it was asked and what
// the file-check counter read meanwhile, and answers `install_answer`.
struct CheckWorld : test::ServerBuildWorld {
  // The default is success. A failure set here before the run ends the command at the installation
  // step.
  Status install_answer = {};
  std::vector<Installed> installs;

  VerifyFilesSeams seams() {
    // The lambda holds a pointer to this world, so the seams must not outlive it.
    return {.install_version = [this](EventSink&, std::string_view version,
                                      const std::optional<std::string>& loader_version) {
      installs.push_back({std::string(version), loader_version, verify_in_progress.load()});
      return install_answer;
    }};
  }
  Result<std::string> run(bool mods_only) { return verify_files(sink, mods_only, seams()); }
};

// This launcher's game, or one an earlier launcher started (and then ended
// or was killed): either keeps the folder from the check.
TEST(VerifyFiles, ARunningGameRefusesAndNothingIsTouched) {
  for (const bool own : {true, false}) {
    CheckWorld w;
    w.publish();
    // A shared_ptr<void> can own either type and still destroys it properly; it keeps the game
    // running until the iteration ends.
    std::shared_ptr<void> game;
    if (own) {
      game = std::make_shared<test::RunningGame>();
    } else {
      game = std::make_shared<test::OtherLaunchersGame>(game_dir());
    }
    // Raised beforehand so that a refused run can be seen to leave the flag as it found it.
    launch_cancel_flag = true;

    EXPECT_EQ(w.run(false), fail(std::string(kCloseGameBeforeCheckText))) << own;
    EXPECT_TRUE(launch_cancel_flag.load());
    EXPECT_EQ(verify_in_progress.load(), 0);
    EXPECT_TRUE(w.sink.events().empty());
    // No request for the build: the refusal comes before the server is asked for anything.
    EXPECT_EQ(w.server.count(paths::kModpack), 0u);
  }
}

TEST(VerifyFiles, ChecksTheGameUnlessModsOnlyAndAlwaysTheModsWithTheCounterRaised) {
  const struct {
    bool mods_only;
    std::vector<std::string> progress;
    size_t installs;
    const char* answer;
  } cases[] = {
      {false,
       {"manifest 2.0 Получаем сборку сервера…", "install 4.0 Проверяем Minecraft, Fabric и Java…",
        "mods 5.0 Моды: a.jar", "done 100.0 Файлы проверены"},
       1,
       kGameChecked},
      {true,
       {"manifest 2.0 Получаем сборку сервера…", "mods 5.0 Моды: a.jar", "done 100.0 Файлы проверены"},
       0,
       kModsChecked},
  };
  for (const auto& c : cases) {
    CheckWorld w;
    // Nobody signed in: the public build. The administrator's skip does not apply here.
    w.set([](Settings& s) { s.adminSkipMods = true; });
    w.build["ownMods"] = true;
    // The array is spelled out because braces around a single JSON value may be taken as that
    // value, not as a list of one.
    w.build["mods"] = nlohmann::json::array({w.serve_mod("a.jar", "a bytes")});
    w.publish();

    EXPECT_EQ(w.run(c.mods_only), c.answer);
    EXPECT_EQ(w.sink.progress(), c.progress);
    // Ends the test on a mismatch, so the first record is not read from an empty vector.
    ASSERT_EQ(w.installs.size(), c.installs);
    if (c.installs) {
      EXPECT_EQ(w.installs[0].game_version, "1.20.1");
      EXPECT_EQ(w.installs[0].loader_version, "0.15.11");
      EXPECT_EQ(w.installs[0].counter, 1);
    }
    EXPECT_EQ(read_file(server_mods_dir() / "a.jar"), "a bytes");
    EXPECT_EQ(verify_in_progress.load(), 0);
  }
}

// Cancels the launch at the first mod's progress.
class CancelAtMods : public test::RecordingEventSink {
 public:
  void emit(std::string_view event, std::string payload) override {
    // The flag goes up inside the command's own call to emit, and the event is still recorded
    // afterwards, so it can be checked as the last one.
    if (payload.find("\"mods\"") != std::string::npos) launch_cancel_flag = true;
    test::RecordingEventSink::emit(event, std::move(payload));
  }
};

TEST(VerifyFiles, EveryEndLowersTheCounterAndOnlySuccessSaysDone) {
  {
    CheckWorld w;
    w.build["loader"] = "Fabric";
    w.publish();
    EXPECT_EQ(w.run(false), fail("Сервер прислал некорректное описание сборки."));
    EXPECT_EQ(w.sink.progress(), std::vector<std::string>{"manifest 2.0 Получаем сборку сервера…"});
    EXPECT_EQ(verify_in_progress.load(), 0);
  }
  {
    CheckWorld w;
    w.publish();
    w.install_answer = fail("Запуск отменён");
    EXPECT_EQ(w.run(false), fail("Запуск отменён"));
    EXPECT_EQ(verify_in_progress.load(), 0);
  }
  {
    CheckWorld w;
    // The second mod leaves something to skip: progress that ends with a.jar shows that b.jar was
    // never announced.
    w.build["mods"] = {w.serve_mod("a.jar", "a"), w.serve_mod("b.jar", "b")};
    w.publish();
    CancelAtMods cancelling;
    EXPECT_EQ(verify_files(cancelling, true, w.seams()), fail("Запуск отменён"));
    EXPECT_EQ(cancelling.progress().back(), "mods 5.0 Моды: a.jar");
    EXPECT_EQ(verify_in_progress.load(), 0);
  }
  {
    // A fault that unwinds the command lowers it as well.
    CheckWorld w;
    w.publish();
    VerifyFilesSeams throwing{
        .install_version = [](EventSink&, std::string_view, const std::optional<std::string>&) -> Status {
          throw std::runtime_error("fault");
        }};
    EXPECT_THROW(verify_files(w.sink, false, throwing), std::runtime_error);
    EXPECT_EQ(verify_in_progress.load(), 0);
  }
}

// A mod of the right size and other bytes passes the quick check of a launch;
// a file check compares its contents and replaces it.
TEST(VerifyFiles, ReplacesAModThatALaunchTakesByItsSize) {
  CheckWorld w;
  w.sign_in();
  w.build["mods"] = nlohmann::json::array({w.serve_mod("a.jar", "right bytes")});
  w.publish();
  // Both texts are 11 bytes long, so the size matches the published mod and only the contents
  // differ.
  write_file(server_mods_dir() / "a.jar", "wrong bytes");

  // The launch and its report are replaced, so play handles the mods but starts no game.
  PlaySeams launch_only{.launch_game = [](const LaunchRequest&) -> Result<std::string> { return "started"; },
                        .report_launch = [](bool, uint64_t) {}};
  ASSERT_EQ(play(w.sink, launch_only), "started");
  EXPECT_EQ(read_file(server_mods_dir() / "a.jar"), "wrong bytes");
  // Zero downloads together with the unchanged bytes show that the launch accepted the file as it
  // was.
  EXPECT_EQ(w.mod_requests("a.jar"), 0u);

  ASSERT_EQ(w.run(true), kModsChecked);
  EXPECT_EQ(read_file(server_mods_dir() / "a.jar"), "right bytes");
}

}  // namespace
}  // namespace zelvik

namespace zelvik {
namespace {

// Keeps every answer in order with its kind in front, so a test can also tell that exactly one
// arrived.
class RecordedAnswer : public Responder {
 public:
  void resolve(std::string value_json) override { answers.push_back("resolve " + value_json); }
  void reject(std::string text) override { answers.push_back("reject " + text); }
  std::vector<std::string> answers;
};

// The page's call goes through the dispatcher, which checks the argument
// before the command runs and runs it as a task.
TEST(VerifyFiles, ThePageReachesItThroughTheDispatcher) {
  CheckWorld w;
  w.build["mods"] = nlohmann::json::array({w.serve_mod("a.jar", "a bytes")});
  w.publish();
  std::vector<std::function<void()>> tasks;
  // Tasks are only queued here; nothing runs until the test calls them, which separates accepting
  // a call from executing it.
  Dispatcher dispatcher([&](std::function<void()> task) { tasks.push_back(std::move(task)); });
  register_command_bodies(dispatcher);

  auto refused = std::make_shared<RecordedAnswer>();
  // The number 1 does not pass for a boolean, yet invoke returns true: the refusal reaches the
  // page through the responder, not through this result.
  ASSERT_TRUE(dispatcher.invoke({"verify_files", {{"modsOnly", 1}}, refused, &w.sink}));
  ASSERT_EQ(tasks.size(), 1u);
  tasks[0]();
  ASSERT_EQ(refused->answers.size(), 1u);
  EXPECT_TRUE(refused->answers[0].starts_with("reject invalid args `modsOnly` for command `verify_files`"))
      << refused->answers[0];
  EXPECT_TRUE(w.sink.events().empty());

  auto checked = std::make_shared<RecordedAnswer>();
  ASSERT_TRUE(dispatcher.invoke({"verify_files", {{"modsOnly", true}}, checked, &w.sink}));
  // The first task stays in the vector, so this call's task is at index 1.
  ASSERT_EQ(tasks.size(), 2u);
  EXPECT_TRUE(checked->answers.empty());
  tasks[1]();
  EXPECT_EQ(checked->answers, std::vector<std::string>{"resolve \"Моды сборки проверены — всё в порядке.\""});
  EXPECT_EQ(read_file(server_mods_dir() / "a.jar"), "a bytes");
}

}  // namespace
}  // namespace zelvik
