#include "engine/game/launch/launch_game.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/utf8_path.hpp"
#include "engine/core/fs/folders.hpp"
#include "engine/core/fs/io_error.hpp"
#include "engine/core/runtime/game_holds.hpp"
#include "engine/core/runtime/process_state.hpp"
#include "engine/core/runtime/running_games.hpp"
#include "engine/game/java/java_home.hpp"
#include "engine/game/java/java_layout.hpp"
#include "engine/game/java/managed_java.hpp"
#include "engine/game/launch/args_file.hpp"
#include "engine/game/launch/args_file_removal.hpp"
#include "engine/game/launch/java_start_failure.hpp"
#include "engine/game/profiles/profile_dir.hpp"
#include "platform/process_info.hpp"
#include "platform/shared_hold.hpp"
#include "support/answers/recording_event_sink.hpp"
#include "support/files/file_gone.hpp"
#include "support/files/temp_dir.hpp"
#include "support/game/fixture_jars.hpp"
#include "support/game/java_stand_in.hpp"
#include "support/game/test_jre.hpp"
#include "support/process/spawned_process.hpp"
#include "support/services/agent_publisher.hpp"
#include "support/services/vendor_mirror.hpp"

namespace zelvik {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr std::string_view kToken = "token-7f3a9c-secret";

// A version description whose game is the fixture game: the vanilla main
// class from the fixture jar, the usual argument placeholders, and a log
// configuration option.
nlohmann::json fixture_description(const std::string& padding = {}) {
  nlohmann::json game = {"--username", "${auth_player_name}", "--version",     "${version_name}",
                         "--gameDir",  "${game_directory}",   "--assetsDir",   "${assets_root}",
                         "--uuid",     "${auth_uuid}",        "--accessToken", "${auth_access_token}"};
  if (!padding.empty()) {
    game.push_back("--padding");
    game.push_back(padding);
  }
  return {{"id", "1.20.1"},
          {"arguments",
           {{"jvm", {"-Djava.library.path=${natives_directory}", "-cp", "${classpath}"}}, {"game", game}}},
          {"zelvikLog4jArg", "-Dlog4j.configurationFile=/tmp/client-1.12.xml"}};
}

// The test's own lines of a fixture game's output as the launch log holds them.
std::vector<std::string> log_values(const std::string& log, std::string_view prefix) {
  std::vector<std::string> values;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    std::string_view line(log.data() + start, end - start);
    if (line.starts_with(prefix)) values.emplace_back(line.substr(prefix.size()));
    start = end + 1;
  }
  return values;
}

bool saw_log_line(const std::vector<std::pair<std::string, std::string>>& events, std::string_view line) {
  for (const auto& [event, payload] : events) {
    if (event != "game-log") continue;
    for (const auto& text : nlohmann::json::parse(payload)) {
      if (text.get<std::string>() == line) return true;
    }
  }
  return false;
}

// The name of this system's Java program (java, java.exe).
fs::path java_file_name() { return utf8_path(java_layout().java_exe).filename(); }

bool saw_event(const std::vector<std::pair<std::string, std::string>>& events, std::string_view name) {
  return std::ranges::any_of(events, [&](const auto& e) { return e.first == name; });
}

// One launcher home with a fixture game "installed": the installation step
// answers the fixture description, the fixture game jar and the machine's Java.
struct LaunchScene {
  test::IsolatedHome home;
  test::AgentPublisher publisher;
  test::FixtureServer account;
  nlohmann::json account_metadata = {{"meta", {{"serverName", "Зельвик РП"}}},
                                     {"skinDomains", {"zelvikrp.ru"}}};
  InstalledVersion installed{.main_class = "net.minecraft.client.main.Main",
                             .class_path = {test::fixture_game_jar()},
                             .version = fixture_description(),
                             .java = test::machine_java()};
  std::atomic<int> installs{0};
  std::mutex specs_mutex;
  std::vector<platform::ChildSpec> specs;
  LaunchSeams seams = LaunchSeams::real();
  LaunchRequest request;
  fs::path profile = profile_dir(kServerProfileId);
  test::TempDir tools;

  // Each test's sink is never destroyed: the game's output threads may still
  // use it after the test. It starts empty.
  explicit LaunchScene(test::RecordingEventSink& sink) {
    sink.clear();
    launch_cancel_flag = false;
    quick_play_target.clear();
    publisher.publish(51, test::fixture_agent_jar_bytes());
    account.serve("/api/yggdrasil", test::Reply::json(account_metadata.dump(4)));
    seams.agent = publisher.seams();
    seams.install = [this](const GameFolderLock&, EventSink&, std::string_view, std::string_view,
                           const std::optional<std::string>&) -> Result<InstalledVersion> {
      ++installs;
      return installed;
    };
    seams.spawn = [this](const platform::ChildSpec& spec) {
      {
        std::lock_guard lock(specs_mutex);
        specs.push_back(spec);
      }
      return platform::ChildProcess::spawn(spec);
    };
    seams.sleep = [](milliseconds) { FAIL() << "no pause expected"; };
    seams.reinstall_java = [](EventSink&, const fs::path&) -> Result<std::optional<fs::path>> {
      ADD_FAILURE() << "no reinstall expected";
      return std::nullopt;
    };
    request = {.app = &sink,
               .game_version = "1.20.1",
               .nick = "Стив_Steve",
               .profile_id = std::string(kServerProfileId),
               .uuid = "0f6c6f3a-7c4f-4f6f-9e3e-1f2a3b4c5d6e",
               .access_token = std::string(kToken),
               .xuid = "",
               .account_url = account.url("/api/yggdrasil"),
               .ram_mb = 1024,
               .fabric = false,
               .report_crash = {}};
    fs::create_directories(profile);
  }
  ~LaunchScene() {
    launch_cancel_flag = false;
    quick_play_target.clear();
    (void)stop_game();
  }

  // The fixture game carries these commands out after printing its report.
  void game_does(std::string_view commands) { test::write_file(profile / "fixture-game.txt", commands); }
  void profile_settings(std::string_view json) { test::write_file(profile / "zelvik-profile.json", json); }
  std::string launch_log() const { return test::read_file(profile / "logs" / "launcher-latest.log"); }
  // The game runs on a stand-in for Java, without the agent.
  void run_on_stand_in(const test::JavaStandIn& does) {
    request.account_url.clear();
    installed.java = tools / java_file_name();
    test::write_java_stand_in(installed.java, does);
  }
  // Lets the early-exit check see a game that ends at once, whatever the load.
  void settle_until_ended() {
    seams.settle = [](platform::ProcessGroupLeader& game, milliseconds) { (void)game.wait(); };
  }
};

TEST(LaunchGame, StartsTheGameWithTheHeadTheAgentAndQuickPlay) {
  static auto& sink = *new test::RecordingEventSink;
  LaunchScene scene(sink);
  scene.profile_settings(R"({"autoTune": false, "gpu": "integrated"})");
  scene.game_does("out:hello from stdout\nerr:hello from stderr\nsleep\n");
  quick_play_target.set({.world = "Мой мир", .server = "127.0.0.1:25565"});

  auto started = launch_game(scene.request, scene.seams);
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(*started, "started");
  ASSERT_TRUE(sink.wait_until([](const auto& events) {
    return saw_log_line(events, "hello from stderr") && saw_log_line(events, "fixture-game: ready");
  }));

  const std::string log = scene.launch_log();
  const fs::path jar = data_dir() / utf8_path(kAgentsFolder) / utf8_path(kAgentJarFile);
  const auto prefetch = log_values(log, "prop authlibinjector.yggdrasil.prefetched=");
  ASSERT_EQ(prefetch.size(), 1u);
  const std::vector<std::string> head = {
      "-Xmx1024M",
      "-XX:+IgnoreUnrecognizedVMOptions",
      "-Dfile.encoding=UTF-8",
      "-Dsun.stdout.encoding=UTF-8",
      "-Dsun.stderr.encoding=UTF-8",
      "-Dlog4j.configurationFile=/tmp/client-1.12.xml",
      "-Dlog4j2.formatMsgNoLookups=true",
      "-Dauthlibinjector.yggdrasil.prefetched=" + prefetch[0],
      "-javaagent:" + jar.string() + "=" + scene.request.account_url,
  };
  const auto jvm = log_values(log, "jvmarg=");
  ASSERT_GE(jvm.size(), head.size());
  EXPECT_EQ(std::vector<std::string>(jvm.begin(), jvm.begin() + head.size()), head);
  EXPECT_EQ(prefetch[0], base64_text(scene.account_metadata.dump()));
  EXPECT_EQ(log_values(log, "premain="), std::vector<std::string>{scene.request.account_url});

  const auto args = log_values(log, "arg=");
  ASSERT_GE(args.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(args.end() - 4, args.end()),
            (std::vector<std::string>{"--quickPlaySingleplayer", "Мой мир", "--quickPlayMultiplayer",
                                      "127.0.0.1:25565"}));
  EXPECT_NE(std::ranges::find(args, "_Steve"), args.end()) << "the sanitized player name";
  EXPECT_EQ(log_values(log, "prop user.dir="), std::vector<std::string>{scene.profile.string()});
  EXPECT_NE(log.find("hello from stdout\n"), std::string::npos);
  EXPECT_NE(log.find("hello from stderr\n"), std::string::npos);

  // The quick-play target is read, never taken.
  ASSERT_TRUE(quick_play_target.get());
  EXPECT_EQ(quick_play_target.get()->world, "Мой мир");
  // The integrated card is asked for through the game's environment.
  ASSERT_EQ(scene.specs.size(), 1u);
  EXPECT_NE(std::ranges::find(*scene.specs[0].environment, "DRI_PRIME=0"), scene.specs[0].environment->end());
  EXPECT_EQ(scene.specs[0].working_directory, scene.profile);
  EXPECT_EQ(scene.installs.load(), 1);

  EXPECT_EQ(list_running_games(), std::vector<std::string>{std::string(kServerProfileId)});
  EXPECT_EQ(running_game_javas(), std::vector<fs::path>{scene.installed.java}) << "its runtime is in use";
  const auto events = sink.events();
  auto start_event = std::ranges::find_if(events, [](const auto& e) { return e.first == "game-log-start"; });
  ASSERT_NE(start_event, events.end());
  EXPECT_EQ(start_event->second, "\"zelvik-rp\"");
  const auto progress = sink.progress();
  EXPECT_NE(std::ranges::find(progress, "launch 92.0 Запускаем игру…"), progress.end());
  EXPECT_EQ(progress.back(), "launch 100.0 Игра запущена");
  EXPECT_TRUE(test::wait_until_gone(scene.profile / utf8_path(kArgsFileName), std::chrono::seconds(10)));

  ASSERT_TRUE(stop_game());
  ASSERT_TRUE(sink.wait_until([](const auto& events) { return saw_event(events, "game-exit"); }));
  EXPECT_TRUE(list_running_games().empty());
}

// The NUL-terminated texts of a file the fixture game recorded.
std::vector<std::string> recorded(const fs::path& file) {
  std::vector<std::string> texts;
  const std::string bytes = test::read_file(file);
  for (size_t start = 0; start < bytes.size();) {
    const size_t end = bytes.find('\0', start);
    texts.push_back(bytes.substr(start, end - start));
    start = end == std::string::npos ? bytes.size() : end + 1;
  }
  return texts;
}

// Every user of the machine can read a process's command line: on Java 9 and
// later the whole of it goes through the private file, the token among it,
// and the game still gets every argument exactly.
TEST(LaunchGame, OnJava9AndLaterTheCommandLineHoldsOnlyThePrivateFile) {
  static auto& sink = *new test::RecordingEventSink;
  LaunchScene scene(sink);
  scene.game_does("record\nexit:0\n");
  const std::string world = "Мой \"мир\" C:\\Games\\x\ty";
  quick_play_target.set({.world = world, .server = "127.0.0.1:25565"});
  const fs::path file = scene.profile / utf8_path(kArgsFileName);
  // Left by an earlier launch that ended halfway.
  test::write_file(file, "\"-Dleft=over\"\n");
  auto real_spawn = scene.seams.spawn;
  scene.seams.spawn = [&](const platform::ChildSpec& spec) {
  // A look only: a read would count as Java's.
#ifdef _WIN32
    EXPECT_TRUE(fs::exists(file));
#else
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
#endif
    return real_spawn(spec);
  };

  auto started = launch_game(scene.request, scene.seams);
  ASSERT_TRUE(started) << started.error();
  ASSERT_TRUE(sink.wait_until([](const auto& events) { return saw_event(events, "game-exit"); }));
  EXPECT_TRUE(test::wait_until_gone(file, std::chrono::seconds(10))) << "gone once Java read it";

  ASSERT_EQ(scene.specs.size(), 1u);
  EXPECT_EQ(scene.specs[0].arguments, std::vector<std::string>{"@" + file.string()});
  const auto cmdline = recorded(scene.profile / "fixture-game-cmdline");
  EXPECT_EQ(cmdline, (std::vector<std::string>{test::machine_java().string(), "@" + file.string()}));
  EXPECT_EQ(test::read_file(scene.profile / "fixture-game-cmdline").find(kToken), std::string::npos);

  EXPECT_EQ(recorded(scene.profile / "fixture-game-args"),
            (std::vector<std::string>{"--username", "_Steve", "--version", "1.20.1", "--gameDir",
                                      scene.profile.string(), "--assetsDir", (game_dir() / "assets").string(),
                                      "--uuid", scene.request.uuid, "--accessToken", std::string(kToken),
                                      "--quickPlaySingleplayer", world, "--quickPlayMultiplayer",
                                      "127.0.0.1:25565"}));
  // The JVM part came through the file too.
  const auto jvm = log_values(scene.launch_log(), "jvmarg=");
  ASSERT_FALSE(jvm.empty());
  EXPECT_EQ(jvm.front(), "-Xmx1024M");
  EXPECT_NE(std::ranges::find_if(jvm, [](const auto& o) { return o.starts_with("-javaagent:"); }), jvm.end());
  EXPECT_EQ(log_values(scene.launch_log(), "premain="), std::vector<std::string>{scene.request.account_url});
}

// A file no Java reads (this one's Java is a stand-in that never looks at it)
// is still gone at the end of its lifetime.
TEST(LaunchGame, AnArgumentFileNobodyReadsGoesAtTheEndOfItsLifetime) {
  static auto& sink = *new test::RecordingEventSink;
  LaunchScene scene(sink);
  scene.run_on_stand_in(
      {.version = "openjdk version \"17.0.15\"\nOpenJDK 64-Bit Server VM\n", .game_runs_on = true});
  scene.seams.settle = [](platform::ProcessGroupLeader&, milliseconds) {};
  scene.seams.args_file_lifetime = std::chrono::seconds(3);
  const fs::path file = scene.profile / utf8_path(kArgsFileName);
  const auto start = std::chrono::steady_clock::now();
  auto started = launch_game(scene.request, scene.seams);
  ASSERT_TRUE(started) << started.error();
  EXPECT_TRUE(fs::exists(file)) << "not read yet, within its lifetime";
  EXPECT_TRUE(test::wait_until_gone(file, std::chrono::seconds(20)));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  // The game is not left running past the test: its watch would outlive the
  // program's globals at the exit.
  ASSERT_TRUE(stop_game());
  ASSERT_TRUE(sink.wait_until([](const auto& events) { return saw_event(events, "game-exit"); }));
}

// A game that prints has read its arguments: its file goes then, long before
// its lifetime ends, also where the system tells of no reads (Windows; this
// stand-in prints without reading it).
TEST(LaunchGame, AnArgumentFileGoesAtTheGamesFirstOutput) {
  static auto& sink = *new test::RecordingEventSink;
  LaunchScene scene(sink);
  scene.run_on_stand_in({.version = "openjdk version \"17.0.15\"\nOpenJDK 64-Bit Server VM\n",
                         .game_runs_on = true,
                         .game_prints = "Loading Minecraft"});
  scene.seams.settle = [](platform::ProcessGroupLeader&, milliseconds) {};
  scene.seams.args_file_lifetime = std::chrono::hours(1);
  const fs::path file = scene.profile / utf8_path(kArgsFileName);
  auto started = launch_game(scene.request, scene.seams);
  ASSERT_TRUE(started) << started.error();
  EXPECT_TRUE(test::wait_until_gone(file, std::chrono::seconds(20))) << "gone at the game's first line";
  ASSERT_TRUE(stop_game());
  ASSERT_TRUE(sink.wait_until([](const auto& events) { return saw_event(events, "game-exit"); }));
}

// The launcher ending while a started game's file waits out its lifetime
// (nothing told of its read) takes the file with it: the removal's thread
// would end with the process and leave the token on the disk.
TEST(LaunchGame, TheLaunchersEndRemovesAnArgumentFileStillWaitingForItsLifetime) {
  static auto& sink = *new test::RecordingEventSink;
  LaunchScene scene(sink);
  scene.run_on_stand_in(
      {.version = "openjdk version \"17.0.15\"\nOpenJDK 64-Bit Server VM\n", .game_runs_on = true});
  scene.seams.settle = [](platform::ProcessGroupLeader&, milliseconds) {};
  scene.seams.args_file_lifetime = std::chrono::hours(1);
  const fs::path file = scene.profile / utf8_path(kArgsFileName);
  auto started = launch_game(scene.request, scene.seams);
  ASSERT_TRUE(started) << started.error();
  ASSERT_TRUE(fs::exists(file)) << "within its lifetime";
  remove_pending_args_files();
  EXPECT_FALSE(fs::exists(file));
  ASSERT_TRUE(stop_game());
  ASSERT_TRUE(sink.wait_until([](const auto& events) { return saw_event(events, "game-exit"); }));
}

// The token stays off the command line of every Java that can read the file:
// from Java 9 on, and a Java whose version could not be read (a Java 8 among
// those fails to start instead of showing the token).
TEST(LaunchGame, EveryJavaThatMayReadTheArgumentFileGetsOnlyIt) {
  const struct {
    const char* name;
    std::string version;  // the stand-in's answer to -version
  } cases[] = {
      {"Java 9", "java version \"9.0.4\"\nJava(TM) SE Runtime Environment (build 9.0.4+11)\n"},
      {"a version that could not be read", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    static auto& sink = *new test::RecordingEventSink;
    LaunchScene scene(sink);
    scene.run_on_stand_in({.version = c.version});
    auto started = launch_game(scene.request, scene.seams);
    ASSERT_TRUE(started) << started.error();
    ASSERT_EQ(scene.specs.size(), 1u);
    EXPECT_EQ(scene.specs[0].arguments,
              std::vector<std::string>{"@" + path_text(scene.profile / utf8_path(kArgsFileName))});
    ASSERT_TRUE(sink.wait_until([](const auto& events) { return saw_event(events, "game-exit"); }));
  }
}

// A game that crashed while no launcher watched it left its JVM report with
// the token in it: the next launch of its profile hides it by its key.
TEST(LaunchGame, HidesTheTokenInAJvmReportNoLauncherWatched) {
  static auto& sink = *new test::RecordingEventSink;
  LaunchScene scene(sink);
  scene.run_on_stand_in({.version = "openjdk version \"17.0.15\"\n"});
  const std::string left =
      "Command Line: -Xmx2G Main --username Steve --accessToken older-session-4f1c --uuid 1\n";
  test::write_file(scene.profile / "hs_err_pid4242.log", left);
  test::write_file(scene.profile / "hs_err_pid4243.log", "no token here\n");
  auto started = launch_game(scene.request, scene.seams);
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(test::read_file(scene.profile / "hs_err_pid4242.log"),
            "Command Line: -Xmx2G Main --username Steve --accessToken <hidden> --uuid 1\n");
  EXPECT_EQ(test::read_file(scene.profile / "hs_err_pid4243.log"), "no token here\n");
  ASSERT_TRUE(sink.wait_until([](const auto& events) { return saw_event(events, "game-exit"); }));
}

TEST(LaunchGame, NeverWritesAnArgumentFileForJava8) {
  static auto& sink = *new test::RecordingEventSink;
  LaunchScene scene(sink);
  // Left by an earlier launch that ended halfway, with that launch's token:
  // it goes, though this launch writes no file.
  test::write_file(scene.profile / utf8_path(kArgsFileName), "\"--accessToken\"\n\"older-session-4f1c\"\n");
  // A Java 8 stand-in: it answers the version probe like Java 8 and runs as a
  // game that ends at once.
  scene.run_on_stand_in({.version = "openjdk version \"1.8.0_392\"\nOpenJDK 64-Bit Server VM\n"});
  // However long the command line (within the 32767 characters of a Windows
  // command line).
  scene.installed.version = fixture_description(std::string(20'000, 'p'));
  auto started = launch_game(scene.request, scene.seams);
  ASSERT_TRUE(started) << started.error();
  ASSERT_EQ(scene.specs.size(), 1u);
  EXPECT_FALSE(scene.specs[0].arguments[0].starts_with("@"));
  // Java 8 reads no argument file: it gets today's command line, token and all.
  EXPECT_NE(std::ranges::find(scene.specs[0].arguments, std::string(kToken)), scene.specs[0].arguments.end());
  EXPECT_FALSE(fs::exists(scene.profile / utf8_path(kArgsFileName)));
  ASSERT_TRUE(sink.wait_until([](const auto& events) { return saw_event(events, "game-exit"); }));
}

TEST(LaunchGame, ExplainsAGameThatEndsAtOnce) {
  static auto& sink = *new test::RecordingEventSink;
  LaunchScene scene(sink);
  scene.request.account_url.clear();
  scene.settle_until_ended();
  scene.game_does("quiet\nerr:Error: mod zelvik-core failed to load\nexit:3\n");
  auto started = launch_game(scene.request, scene.seams);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(),
            "Игра не запустилась (код 3): Error: mod zelvik-core failed to load\n"
            "Error: mod zelvik-core failed to load");
  EXPECT_FALSE(fs::exists(scene.profile / utf8_path(kArgsFileName)));
  EXPECT_TRUE(list_running_games().empty());
  EXPECT_EQ(scene.specs.size(), 1u);
}

TEST(LaunchGame, AGameThatEndsAtOnceWithCodeZeroHasStarted) {
  static auto& sink = *new test::RecordingEventSink;
  LaunchScene scene(sink);
  scene.request.account_url.clear();
  scene.settle_until_ended();
  scene.game_does("exit:0\n");
  std::vector<std::string> watched;
  scene.seams.start_watcher = [&](WatchedGame game) {
    watched.push_back(game.profile_id);
    start_game_watcher(std::move(game));
  };
  auto started = launch_game(scene.request, scene.seams);
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(watched, std::vector<std::string>{std::string(kServerProfileId)});
  ASSERT_TRUE(sink.wait_until([](const auto& events) { return saw_event(events, "game-exit"); }));
}

// A stand-in for a damaged runtime: it answers the probe like Java 17 and
// fails every start the way a runtime with missing files does.
fs::path broken_java(const test::TempDir& dir) {
  test::write_script(dir / "java",
                     "#!/bin/sh\nif [ \"$1\" = -version ]; then echo 'openjdk version \"17.0.15\"' >&2; "
                     "echo 'OpenJDK 64-Bit Server VM' >&2; exit 0; fi\n"
                     "echo 'Error: could not open `/rt/lib/jvm.cfg'\"'\"'' >&2\nexit 1\n");
  return dir / "java";
}

TEST(LaunchGame, ReinstallsADamagedRuntimeOnce) {
  static auto& sink = *new test::RecordingEventSink;
  test::TempDir tools;
  {
    SCOPED_TRACE("the reinstalled runtime starts the game");
    LaunchScene scene(sink);
    scene.request.account_url.clear();
    scene.settle_until_ended();
    scene.game_does("exit:0\n");
    scene.installed.java = broken_java(tools);
    std::vector<fs::path> reinstalled;
    scene.seams.reinstall_java = [&](EventSink&, const fs::path& java) -> Result<std::optional<fs::path>> {
      reinstalled.push_back(java);
      return test::machine_java();
    };
    auto started = launch_game(scene.request, scene.seams);
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(reinstalled, std::vector<fs::path>{tools / "java"});
    ASSERT_EQ(scene.specs.size(), 2u);
    EXPECT_EQ(scene.specs[1].program, test::machine_java());
    ASSERT_TRUE(sink.wait_until([](const auto& events) { return saw_event(events, "game-exit"); }));
  }
  {
    SCOPED_TRACE("a runtime still damaged after the reinstall is explained");
    LaunchScene scene(sink);
    scene.request.account_url.clear();
    scene.settle_until_ended();
    scene.installed.java = broken_java(tools);
    int reinstalls = 0;
    scene.seams.reinstall_java = [&](EventSink&, const fs::path& java) -> Result<std::optional<fs::path>> {
      ++reinstalls;
      return java;
    };
    auto started = launch_game(scene.request, scene.seams);
    ASSERT_FALSE(started);
    EXPECT_EQ(reinstalls, 1);
    EXPECT_EQ(started.error(),
              "Игра не запустилась (код 1): Error: could not open `/rt/lib/jvm.cfg'\n"
              "Error: could not open `/rt/lib/jvm.cfg'");
  }
}

// The game itself keeps its game folder and its managed runtime from what
// needs them alone, after the launch has let go of its own copies of the
// holds, and lets go of both when it ends.
TEST(LaunchGame, TheGameHoldsItsFolderAndItsRuntime) {
  static auto& sink = *new test::RecordingEventSink;
  LaunchScene scene(sink);
  scene.request.account_url.clear();
  const fs::path runtime = managed_java_root() / "17";
  scene.installed.java = java_exe_path(runtime);
  test::write_java_stand_in(
      scene.installed.java,
      {.version = "openjdk version \"17.0.15\"\nOpenJDK 64-Bit Server VM", .game_runs_on = true});
  auto started = launch_game(scene.request, scene.seams);
  ASSERT_TRUE(started) << started.error();
  EXPECT_TRUE(game_runs_in(game_dir())) << "the game folder's hold";
  EXPECT_EQ(platform::held_shared(runtime_hold_file(runtime)), true) << "the runtime's hold";
  ASSERT_TRUE(stop_game());
  ASSERT_TRUE(sink.wait_until([](const auto& events) { return saw_event(events, "game-exit"); }))
      << "the end of the game";
  EXPECT_FALSE(game_runs_in(game_dir()));
  EXPECT_EQ(platform::held_shared(runtime_hold_file(runtime)), false);
}

TEST(LaunchGame, RetriesARefusedStartOnceAfterAPause) {
  static auto& sink = *new test::RecordingEventSink;
  LaunchScene scene(sink);
  scene.request.account_url.clear();
  int spawns = 0;
  std::vector<milliseconds> pauses;
  scene.seams.spawn =
      [&](const platform::ChildSpec&) -> std::expected<platform::ChildProcess, std::error_code> {
    ++spawns;
    return std::unexpected(std::error_code(EACCES, std::generic_category()));
  };
  scene.seams.sleep = [&](milliseconds pause) { pauses.push_back(pause); };
  auto started = launch_game(scene.request, scene.seams);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(),
            java_start_error_text(std::error_code(EACCES, std::generic_category()), test::machine_java()));
  EXPECT_EQ(spawns, 2);
  EXPECT_EQ(pauses, std::vector<milliseconds>{milliseconds(1500)});
  EXPECT_FALSE(fs::exists(scene.profile / utf8_path(kArgsFileName))) << "no Java will read it";
}

// The launcher's end while a start is being prepared, after every step of
// the launch (here: in the pause before a refused start is tried again),
// starts nothing, rather than a game killed as it starts.
TEST(LaunchGame, AnEndRightBeforeTheStartStartsNothing) {
  static auto& sink = *new test::RecordingEventSink;
  LaunchScene scene(sink);
  scene.request.account_url.clear();
  int spawns = 0;
  scene.seams.spawn =
      [&](const platform::ChildSpec&) -> std::expected<platform::ChildProcess, std::error_code> {
    ++spawns;
    return std::unexpected(std::error_code(EACCES, std::generic_category()));
  };
  scene.seams.sleep = [](milliseconds) { quitting_flag = true; };
  auto started = launch_game(scene.request, scene.seams);
  quitting_flag = false;
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "Запуск отменён");
  EXPECT_EQ(spawns, 1);
}

TEST(LaunchGame, DoesNotRetryAMissingJavaOutsideTheManagedRuntimes) {
  static auto& sink = *new test::RecordingEventSink;
  LaunchScene scene(sink);
  scene.request.account_url.clear();
  scene.installed.java = scene.home.root() / "no-such-java" / "bin" / "java";
  int reinstalls = 0;
  scene.seams.reinstall_java = [&](EventSink&, const fs::path&) -> Result<std::optional<fs::path>> {
    ++reinstalls;
    return std::nullopt;
  };
  auto started = launch_game(scene.request, scene.seams);
  ASSERT_FALSE(started);
#ifdef _WIN32
  const std::error_code missing(3,
                                std::system_category());  // ERROR_PATH_NOT_FOUND: a folder of it is missing
#else
  const std::error_code missing(ENOENT, std::generic_category());
#endif
  EXPECT_EQ(started.error(), java_start_error_text(missing, scene.installed.java));
  EXPECT_EQ(reinstalls, 1);
  EXPECT_EQ(scene.specs.size(), 1u);
}

// The player's cancel, or the launcher's window closing, that comes while the
// game starts: no game is left running.
TEST(LaunchGame, ACancelRightAfterTheStartEndsTheGame) {
  for (std::atomic<bool>* raised : {&launch_cancel_flag, &quitting_flag}) {
    static auto& sink = *new test::RecordingEventSink;
    LaunchScene scene(sink);
    scene.request.account_url.clear();
    scene.game_does("sleep\n");
    std::optional<pid_t> pid;
    auto real_spawn = scene.seams.spawn;
    scene.seams.spawn = [&](const platform::ChildSpec& spec) {
      auto child = real_spawn(spec);
      if (child) pid = static_cast<pid_t>(child->id());
      *raised = true;
      return child;
    };
    auto started = launch_game(scene.request, scene.seams);
    quitting_flag = false;
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "Запуск отменён");
    ASSERT_TRUE(pid);
    EXPECT_TRUE(list_running_games().empty());
    // The game was killed and reaped before the answer: its id is gone.
    EXPECT_TRUE(platform::wait_for_process_end(*pid, std::chrono::milliseconds(0)));
  }
}

TEST(LaunchGame, StopsAtTheCancelPointsBeforeTheStart) {
  static auto& sink = *new test::RecordingEventSink;
  LaunchScene scene(sink);
  launch_cancel_flag = true;
  auto started = launch_game(scene.request, scene.seams);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "Запуск отменён");
  EXPECT_EQ(scene.installs.load(), 1);
  EXPECT_TRUE(scene.specs.empty());
  EXPECT_EQ(scene.publisher.metadata_requests(), 0u);
}

TEST(LaunchGame, WithoutAnAccountServerStartsWithoutTheAgent) {
  static auto& sink = *new test::RecordingEventSink;
  LaunchScene scene(sink);
  scene.request.account_url.clear();
  scene.game_does("exit:0\n");
  auto started = launch_game(scene.request, scene.seams);
  ASSERT_TRUE(started) << started.error();
  ASSERT_EQ(scene.specs.size(), 1u);
  for (const auto& argument : scene.specs[0].arguments) {
    EXPECT_FALSE(argument.starts_with("-javaagent:")) << argument;
    EXPECT_FALSE(argument.starts_with("-Dauthlibinjector")) << argument;
  }
  EXPECT_EQ(scene.publisher.metadata_requests(), 0u);
  EXPECT_TRUE(scene.account.requests().empty());
  ASSERT_TRUE(sink.wait_until([](const auto& events) { return saw_event(events, "game-exit"); }));
}

TEST(LaunchGame, OneLaunchOfAGameFolderInstallsAndStartsAtATime) {
  static auto& sink = *new test::RecordingEventSink;
  LaunchScene scene(sink);
  scene.request.account_url.clear();
  scene.game_does("exit:0\n");
  std::mutex mutex;
  std::condition_variable changed;
  int calls = 0;
  int inside = 0;
  int most = 0;
  scene.seams.install = [&](const GameFolderLock&, EventSink&, std::string_view, std::string_view,
                            const std::optional<std::string>&) -> Result<InstalledVersion> {
    std::unique_lock lock(mutex);
    most = std::max(most, ++inside);
    ++calls;
    changed.notify_all();
    // The first installation takes its time: long enough for a second launch
    // that is not kept out to arrive here meanwhile.
    if (calls == 1) changed.wait_for(lock, std::chrono::seconds(2), [&] { return calls > 1; });
    --inside;
    return scene.installed;
  };
  Result<std::string> first = fail("not run");
  Result<std::string> second = fail("not run");
  std::thread runner([&] { first = launch_game(scene.request, scene.seams); });
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return calls > 0; });
  }
  std::thread follower([&] { second = launch_game(scene.request, scene.seams); });
  runner.join();
  follower.join();
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(most, 1);
  EXPECT_EQ(calls, 2);
  ASSERT_TRUE(sink.wait_until([](const auto& events) {
    return std::ranges::count_if(events, [](const auto& e) { return e.first == "game-exit"; }) == 2;
  }));
  // Each game's end names that game: two numbers, one after the other.
  std::vector<uint64_t> games;
  for (const auto& [event, payload] : sink.events()) {
    if (event == "game-exit") games.push_back(nlohmann::json::parse(payload).at("game").get<uint64_t>());
  }
  ASSERT_EQ(games.size(), 2u);
  std::ranges::sort(games);
  EXPECT_EQ(games[1], games[0] + 1);
}

// The whole road on this machine: the version installed from the vendor
// mirror (whose client jar is the fixture game), the agent from its
// publisher, the account server's metadata, and the machine's Java 17.
TEST(LaunchGameFromTheMirror, InstallsAndStartsTheGameOnTheRealJvm) {
  static auto& sink = *new test::RecordingEventSink;
  test::IsolatedHome home;
  test::VendorMirror mirror("1.20.1", {.client_jar = test::fixture_game_jar_bytes()});
  test::AgentPublisher publisher;
  publisher.publish(56, test::fixture_agent_jar_bytes());
  test::FixtureServer account;
  const nlohmann::json metadata = {{"meta", {{"serverName", "Зельвик РП"}}},
                                   {"skinDomains", {"zelvikrp.ru"}}};
  account.serve("/api/yggdrasil", test::Reply::json(metadata.dump(2)));
  launch_cancel_flag = false;
  const std::string server = "127.0.0.1:" + std::to_string(account.port());
  quick_play_target.set({.world = std::nullopt, .server = server});

  const fs::path profile = profile_dir(kServerProfileId);
  test::write_file(profile / "fixture-game.txt", "out:to stdout\nerr:to stderr\nconnect\nsleep\n");
  LaunchSeams seams = LaunchSeams::real();
  seams.agent = publisher.seams();
  LaunchRequest request{.app = &sink,
                        .game_version = "1.20.1",
                        .nick = "Steve",
                        .profile_id = std::string(kServerProfileId),
                        .uuid = "0f6c6f3a-7c4f-4f6f-9e3e-1f2a3b4c5d6e",
                        .access_token = "token-e2e-secret",
                        .xuid = "",
                        .account_url = account.url("/api/yggdrasil"),
                        .ram_mb = 1024,
                        .fabric = false,
                        .report_crash = {}};

  auto started = launch_game(request, seams);
  quick_play_target.clear();
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(*started, "started");
  ASSERT_TRUE(sink.wait_until([&](const auto& events) {
    return saw_log_line(events, "to stderr") && saw_log_line(events, "fixture-game: connected " + server);
  }));

  const std::string log = test::read_file(profile / "logs" / "launcher-latest.log");
  EXPECT_NE(log.find("to stdout\n"), std::string::npos);
  EXPECT_NE(log.find("to stderr\n"), std::string::npos);
  EXPECT_EQ(log_values(log, "premain="), std::vector<std::string>{request.account_url});
  const auto jvm = log_values(log, "jvmarg=");
  ASSERT_GE(jvm.size(), 2u);
  EXPECT_EQ(jvm[0], "-Xmx1024M");
  const auto prefetch = log_values(log, "prop authlibinjector.yggdrasil.prefetched=");
  ASSERT_EQ(prefetch.size(), 1u);
  EXPECT_EQ(prefetch[0], base64_text(metadata.dump()));
  const auto javaagent =
      std::ranges::find_if(jvm, [](const auto& o) { return o.starts_with("-javaagent:"); });
  ASSERT_NE(javaagent, jvm.end());
  EXPECT_EQ(*(javaagent - 1), "-Dauthlibinjector.yggdrasil.prefetched=" + prefetch[0]);
  EXPECT_EQ(*(javaagent - 2), "-Dlog4j2.formatMsgNoLookups=true");
  const auto args = log_values(log, "arg=");
  ASSERT_GE(args.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(args.end() - 2, args.end()),
            (std::vector<std::string>{"--quickPlayMultiplayer", server}));
  EXPECT_NE(std::ranges::find(args, "1.20.1"), args.end());
  EXPECT_EQ(list_running_games(), std::vector<std::string>{std::string(kServerProfileId)});

  ASSERT_TRUE(stop_game());
  ASSERT_TRUE(sink.wait_until([](const auto& events) {
    return std::ranges::any_of(events, [](const auto& e) { return e.first == "game-exit"; });
  }));
}

}  // namespace
}  // namespace zelvik
