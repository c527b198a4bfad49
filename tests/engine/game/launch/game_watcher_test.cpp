#include "engine/game/launch/game_watcher.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "base/utf8_path.hpp"
#include "engine/core/runtime/running_games.hpp"
#include "engine/game/crash/crash_classify.hpp"
#include "engine/game/crash/crash_logs.hpp"
#include "engine/game/crash/log_scrub.hpp"
#include "engine/game/launch/child_output_pipe.hpp"
#include "engine/core/fs/io_error.hpp"
#include "platform/child_process.hpp"
#include "engine/game/profiles/profile_dir.hpp"
#include "engine/game/profiles/profile_settings.hpp"
#include "support/answers/recording_event_sink.hpp"
#include "support/files/temp_dir.hpp"
#include "support/process/spawned_process.hpp"

namespace zelvik {
namespace {

using json = nlohmann::json;

// A game that aborts, and the exit code it ends with.
constexpr std::string_view kAbort = "kill -ABRT $$";
#ifdef _WIN32
constexpr int kAbortCode = static_cast<int>(0xC0000409);
#else
constexpr int kAbortCode = 128 + 6;
#endif

struct Report {
  int exit_code = 0;
  std::string reason;
  std::string log;
  std::optional<int> java;
};

// Keeps the events and lets a test look around as each one is sent.
struct HookedSink : test::RecordingEventSink {
  std::function<void(std::string_view event)> on_emit;
  void emit(std::string_view event, std::string payload_json) override {
    if (on_emit) on_emit(event);
    RecordingEventSink::emit(event, std::move(payload_json));
  }
};

#ifdef _WIN32
// What the tests' child program does in place of the shell's few words: end
// with a code, wait to be stopped, or abort (Windows' status for a failed
// fast check, which a JVM abort ends with).
std::vector<std::string> windows_stand_in(const std::string& script) {
  if (script.starts_with("exit ")) return {ZELVIK_TEST_CHILD, "started", "exit", script.substr(5)};
  if (script.starts_with("sleep ")) return {ZELVIK_TEST_CHILD, "started", "sleep"};
  if (script == kAbort) return {ZELVIK_TEST_CHILD, "started", "exit", std::to_string(kAbortCode)};
  ADD_FAILURE() << "no stand-in for " << script;
  return {};
}
#endif

// A real game stand-in (a shell that ends as told) watched to its end.
struct Watcher : ::testing::Test {
  test::IsolatedHome home;
  HookedSink sink;
  int game_pid = 0;
  std::vector<Report> reports;
  // Whether reports are on, and the outcome to tell at once (as a post refused
  // without sending does), if any; later outcomes go through `done_later`.
  bool reports_on = true;
  std::optional<bool> outcome_at_once;
  CrashReportDone done_later;
  int windows_shown = 0;

  void watch(const std::string& script, GpuChoice gpu = GpuChoice::automatic, bool stop_it = false) {
#ifdef _WIN32
    test::SpawnedProcess child(windows_stand_in(script));
#else
    test::SpawnedProcess child({"/bin/sh", "-c", "echo started; " + script});
#endif
    ASSERT_EQ(child.read_line(), "started");
    auto leader = platform::ProcessGroupLeader::adopt(child.pid());
    ASSERT_TRUE(leader);
    watch_leader(*leader, gpu, stop_it);
    child.reaped();
  }

  // A game whose output goes through the launch's own readers into the launch
  // log (with the token hidden): it prints `out` and `err` on its two streams
  // and ends with 1. `queued` gets the lines the page would see.
  void watch_printing(const std::string& out, const std::string& err, std::vector<std::string>* queued = nullptr) {
    const auto profile = profile_dir("zelvik-rp");
    std::filesystem::create_directories(profile / "logs");
    test::write_file(scratch / "out", out);
    test::write_file(scratch / "err", err);
#ifdef _WIN32
    const platform::ChildSpec spec{
        .program = ZELVIK_TEST_CHILD,
        .arguments = {"print", path_text(scratch / "out"), path_text(scratch / "err"), "1"},
#else
    const platform::ChildSpec spec{
        .program = "/bin/sh",
        .arguments = {"-c", "cat \"$0\"; cat \"$1\" >&2; exit 1", path_text(scratch / "out"),
                      path_text(scratch / "err")},
#endif
        .out = platform::ChildOutput::pipe,
        .err = platform::ChildOutput::pipe,
        .own_process_group = true};
    auto child = platform::ChildProcess::spawn(spec);
    ASSERT_TRUE(child) << "could not start the child: " << system_error_text(child.error());
    auto log = std::make_shared<LaunchLog>(profile / "logs/launcher-latest.log", token, texts_masked_later("Steve"));
    auto drain = std::make_shared<OutputDrain>();
    std::vector<std::shared_ptr<OutputQueue>> queues;
    std::vector<std::thread> readers;
    for (auto stream : {platform::ChildStream::out, platform::ChildStream::err}) {
      queues.push_back(std::make_shared<OutputQueue>());
      readers.emplace_back(read_game_output, std::make_unique<ChildOutputPipe>(child->take_output(stream), drain),
                           log, queues.back());
    }
    watch_leader(child->group(), GpuChoice::automatic, false, drain);
    for (auto& reader : readers) reader.join();
    if (queued) {
      for (const auto& queue : queues) queued->insert(queued->end(), queue->lines.begin(), queue->lines.end());
    }
  }

  void watch_leader(const std::shared_ptr<platform::ProcessGroupLeader>& leader, GpuChoice gpu, bool stop_it,
                    std::shared_ptr<OutputDrain> output = {}) {
    game_pid = leader->pid();
    register_running_game("zelvik-rp", leader);
    if (stop_it) {
      ASSERT_TRUE(stop_game("zelvik-rp"));
    }
    WatchedGame game{
        leader,
        &sink,
        "zelvik-rp",
        profile_dir("zelvik-rp"),
        "Steve",
        started,
        gpu,
        17,
        [this](int code, const std::string& reason, const std::string& log, std::optional<int> java,
               CrashReportDone done) {
          if (!reports_on) return false;
          reports.push_back({code, reason, log, java});
          if (outcome_at_once) {
            done(*outcome_at_once);
          } else {
            done_later = std::move(done);
          }
          return true;
        },
        token,
        game_number,
        std::move(output)};
    WatcherSeams seams{[this] { ++windows_shown; },
                       [this]() -> std::optional<std::string> { return home.home().string(); },
                       rename_settings};
    watch_game_process(std::move(game), seams);
    EXPECT_TRUE(list_running_games().empty());
    EXPECT_EQ(windows_shown, 1);
  }
  std::vector<std::string> event_names() const {
    std::vector<std::string> names;
    for (const auto& [name, payload] : sink.events()) names.push_back(name);
    return names;
  }
  json crash() const { return json::parse(sink.events().at(1).second); }

  test::TempDir scratch;
  // Taken as a launch takes it, from a file written now: the file system
  // stamps files from a coarser clock than the system's, so a log written
  // just after a system_clock::now() may carry an earlier time and be taken
  // for an earlier game's.
  std::chrono::system_clock::time_point started = [this] {
    test::write_file(scratch / "started", "");
    return launch_start_time(scratch / "started");
  }();
  std::string token = "session-5b8e1d4c9a7f";
  uint64_t game_number = 7;
  RenameFn rename_settings = real_rename;
};

TEST_F(Watcher, QuietEnds) {
  watch("exit 0");
  EXPECT_EQ(event_names(), std::vector<std::string>{"game-exit"});
  EXPECT_EQ(sink.events()[0].second, R"({"game":7,"profile":"zelvik-rp"})");
  EXPECT_TRUE(reports.empty());
}

// The crash event says what became of the report, and the site's verdict
// follows it, naming the same game, however early the verdict comes.
TEST_F(Watcher, TheCrashEventSaysWhetherAReportIsOnItsWayAndItsVerdictFollows) {
  struct Case {
    const char* name;
    bool reports_on;
    std::optional<bool> at_once;
    std::optional<bool> later;
    const char* report;
    std::vector<std::string> events;
    std::optional<std::string> verdict;
  };
  const std::vector<Case> cases = {
      {"reports off", false, std::nullopt, std::nullopt, "off", {"game-exit", "game-crash"}, std::nullopt},
      {"still on its way", true, std::nullopt, std::nullopt, "sending", {"game-exit", "game-crash"}, std::nullopt},
      {"accepted later", true, std::nullopt, true, "sending",
       {"game-exit", "game-crash", "game-crash-report"}, R"({"game":7,"sent":true})"},
      {"refused before the crash event was out", true, false, std::nullopt, "sending",
       {"game-exit", "game-crash", "game-crash-report"}, R"({"game":7,"sent":false})"},
      {"accepted before the crash event was out", true, true, std::nullopt, "sending",
       {"game-exit", "game-crash", "game-crash-report"}, R"({"game":7,"sent":true})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sink.clear();
    reports.clear();
    windows_shown = 0;
    reports_on = c.reports_on;
    outcome_at_once = c.at_once;
    done_later = nullptr;
    watch("exit 3");
    if (c.later) {
      ASSERT_TRUE(done_later);
      done_later(*c.later);
    }
    EXPECT_EQ(event_names(), c.events);
    EXPECT_EQ(crash()["game"], 7);
    EXPECT_EQ(crash()["report"], c.report);
    EXPECT_EQ(reports.size(), c.reports_on ? 1u : 0u);
    if (c.verdict) {
      EXPECT_EQ(sink.events().at(2).second, *c.verdict);
    }
  }
}

// The player reads what the game printed last: the explanation and the report
// carry it however much came before, on either stream, and when it is a
// message the game left open (handed on only at the end of its stream).
TEST_F(Watcher, TheGamesLastLinesExplainItsCrash) {
  std::string chatter;
  for (int i = 0; i < 3000; ++i) chatter += "\tat net.minecraft.client.Main.run(Main.java:" + std::to_string(i) + ")\n";
  const std::string last = "Exception in thread \"main\" java.lang.IllegalStateException: LAST-WORDS";
  const std::string open_message =
      "<log4j:Event logger=\"x\" level=\"ERROR\" thread=\"main\"><log4j:Message><![CDATA[" + last + "\n";
  const struct {
    const char* name;
    std::string out;
    std::string err;
  } cases[] = {
      {"last words after thousands of lines", chatter + last + "\n", ""},
      {"last words on the error stream", "", chatter + last + "\n"},
      {"last words in an open message", chatter + open_message, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sink.clear();
    reports.clear();
    windows_shown = 0;
    watch_printing(c.out, c.err);
    ASSERT_EQ(event_names(), (std::vector<std::string>{"game-exit", "game-crash"}));
    const auto payload = crash();
    EXPECT_TRUE(payload["tail"].get<std::string>().ends_with("LAST-WORDS")) << payload["tail"];
    EXPECT_TRUE(payload["cause"].get<std::string>().ends_with("LAST-WORDS")) << payload["cause"];
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].log.ends_with("LAST-WORDS\n")) << reports[0].log.substr(reports[0].log.size() - 200);
  }
}

// A secret standing across a cut of the text is hidden all the same: across
// the cut of an over-long output line, and across the start of the report's tail.
TEST_F(Watcher, NoSecretLeavesInPiecesAcrossACut) {
  const std::string home_text = home.home().string();
  const std::string report_end(kCrashReportTailBytes - home_text.size() / 2, 'r');
  const struct {
    const char* name;
    std::string secret;
    std::string printed;   // by the game, through the launch's readers
    std::string launch_log;  // written in place of the game's output
  } cases[] = {
      {"the token across the output's cut", token,
       std::string(kGameOutputLineLimit - token.size() / 2, 'a') + token + std::string(20000, 'b') + "\n", ""},
      {"the home folder across the output's cut", home_text,
       std::string(kGameOutputLineLimit - home_text.size() / 2, 'a') + home_text + "/x" +
           std::string(20000, 'b') + "\n",
       ""},
      {"the home folder across the report's cut", home_text, "", home_text + report_end + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sink.clear();
    reports.clear();
    windows_shown = 0;
    std::vector<std::string> queued;
    if (c.printed.empty()) {
      test::write_file(profile_dir("zelvik-rp") / "logs/launcher-latest.log", c.launch_log);
      watch("exit 1");
    } else {
      watch_printing(c.printed, "", &queued);
    }
    ASSERT_EQ(reports.size(), 1u);
    // Wherever the cut fell near the middle, each piece holds one of these.
    const size_t third = c.secret.size() / 3;
    for (const auto& piece : {c.secret.substr(0, third), c.secret.substr(c.secret.size() - third)}) {
      EXPECT_EQ(reports[0].log.find(piece), std::string::npos) << piece;
      EXPECT_EQ(sink.events().back().second.find(piece), std::string::npos) << piece;
      if (c.secret == token) {
        for (const auto& line : queued) EXPECT_EQ(line.find(piece), std::string::npos) << piece;
      }
    }
  }
}

// An earlier game's fatal JVM error, however recent, does not explain a game
// that ended after a Java exception.
TEST_F(Watcher, AnotherGamesJvmReportExplainsNothing) {
  const auto profile = profile_dir("zelvik-rp");
  test::write_file(profile / "hs_err_pid1.log",
                   "#\n# A fatal error has been detected by the Java Runtime Environment:\n#\n"
                   "#  SIGSEGV (0xb) at pc=0x00007f7a2ded2f94, pid=1, tid=2\n#\n# Problematic frame:\n"
                   "# V  [libjvm.so+0xed2f94]  Unsafe_PutLong+0x124\n");
  test::write_file(profile / "logs/launcher-latest.log",
                   "Exception in thread \"main\" java.lang.IllegalStateException: the game's own end\n");
  watch("exit 1");
  ASSERT_EQ(event_names(), (std::vector<std::string>{"game-exit", "game-crash"}));
  EXPECT_EQ(crash()["kind"], "unknown");
  EXPECT_EQ(crash()["cause"], "Exception in thread \"main\" java.lang.IllegalStateException: the game's own end");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].log.find("SIGSEGV"), std::string::npos) << reports[0].log;
}

TEST_F(Watcher, AGameTheLauncherStoppedIsNoCrash) {
  watch("sleep 60", GpuChoice::automatic, true);
  EXPECT_EQ(event_names(), std::vector<std::string>{"game-exit"});
  EXPECT_TRUE(reports.empty());
}

TEST_F(Watcher, ACrashIsExplainedScrubbedAndReported) {
  const auto profile = profile_dir("zelvik-rp");
  const std::string home_text = home.home().string();
  std::string log = "--accessToken SECRET-TOKEN\n";
  for (int i = 0; i < 3000; ++i) log += "[main/INFO]: chatter line " + std::to_string(i) + " of Steve\n";
  log +=
      "Exception in thread \"main\" java.lang.IllegalStateException: " + home_text + "/x broke for Steve\n";
  test::write_file(profile / "logs/launcher-latest.log", log);
  watch(std::string(kAbort));  // ends as a JVM abort does
  ASSERT_EQ(event_names(), (std::vector<std::string>{"game-exit", "game-crash"}));
  const auto payload = crash();
  EXPECT_EQ(payload["kind"], "unknown");
  EXPECT_EQ(payload["profile"], "zelvik-rp");
  EXPECT_EQ(payload["cause"],
            "Exception in thread \"main\" java.lang.IllegalStateException: ~/x broke for <nick>");
  const std::string dumped = sink.events()[1].second;
  EXPECT_EQ(dumped.find("SECRET-TOKEN"), std::string::npos);
  EXPECT_EQ(dumped.find(home_text), std::string::npos);
  EXPECT_EQ(dumped.find("Steve"), std::string::npos);

  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].exit_code, kAbortCode);
  EXPECT_EQ(reports[0].java, 17);
  EXPECT_LE(reports[0].log.size(), kCrashReportTailBytes + 2000);  // masks change lengths a little
  EXPECT_EQ(reports[0].log.find("SECRET-TOKEN"), std::string::npos);
  EXPECT_EQ(reports[0].log.find("Steve"), std::string::npos);
}

// A game that prints its arguments one a line puts the token where no key
// pattern sees it; the token's own value is hidden all the same.
TEST_F(Watcher, TheSessionTokenIsHiddenWhereverTheGamePrintedIt) {
  test::write_file(
      profile_dir("zelvik-rp") / "logs/launcher-latest.log",
      "arg=--accessToken\narg=session-5b8e1d4c9a7f\narg=--uuid\n"
      "Exception in thread \"main\" java.lang.IllegalStateException: session session-5b8e1d4c9a7f "
      "refused\n");
  watch("exit 1");
  ASSERT_EQ(event_names(), (std::vector<std::string>{"game-exit", "game-crash"}));
  EXPECT_EQ(sink.events()[1].second.find(token), std::string::npos) << sink.events()[1].second;
  EXPECT_EQ(crash()["cause"],
            "Exception in thread \"main\" java.lang.IllegalStateException: session <hidden> refused");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].log.find(token), std::string::npos) << reports[0].log;
  EXPECT_NE(reports[0].log.find("arg=--accessToken\narg=<hidden>\n"), std::string::npos) << reports[0].log;
}

// Whatever the log holds, the player's nick and a token printed in it reach
// neither the page (reason, cause, tail) nor the report (reason, log).
TEST_F(Watcher, NothingPrivateReachesThePageOrTheReport) {
  const struct {
    const char* name;
    std::string log;
    std::string hidden;  // looked for in any ASCII letter case
    std::string reason;  // the reason shown, when it says more than the usual
  } cases[] = {
      {"the reason names a mod after the player",
       "Mod 'STEVE_tools' (st) 1.0 requires any version of mod 'x', which is missing!\n", "steve",
       "Модам не хватает зависимостей: <nick>_tools. Установи то, что они требуют, или убери их."},
      {"the nick beside a letter whose lower case is longer",
       "Istanbul, İzmir\nException in thread \"main\" java.lang.IllegalStateException: STEVE broke\n",
       "steve", ""},
      {"a token as a quoted list item",
       "args=[\"--accessToken\", \"other-session-4f1c\", \"--uuid\"]\n"
       "Exception in thread \"main\" java.lang.IllegalStateException: args\n",
       "other-session-4f1c", ""},
  };
  auto lower = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::write_file(profile_dir("zelvik-rp") / "logs/launcher-latest.log", c.log);
    const size_t reported = reports.size();
    windows_shown = 0;
    watch("exit 1");
    ASSERT_EQ(sink.events().back().first, "game-crash");
    const std::string payload = sink.events().back().second;
    EXPECT_EQ(lower(payload).find(c.hidden), std::string::npos) << payload;
    ASSERT_EQ(reports.size(), reported + 1);
    EXPECT_EQ(lower(reports.back().reason).find(c.hidden), std::string::npos) << reports.back().reason;
    EXPECT_EQ(lower(reports.back().log).find(c.hidden), std::string::npos) << reports.back().log;
    if (!c.reason.empty()) {
      EXPECT_EQ(json::parse(payload)["reason"], c.reason);
      EXPECT_EQ(reports.back().reason, c.reason);
    }
  }
}

TEST_F(Watcher, AWindowFailureKeepsAChosenCard) {
  test::write_file(profile_dir("zelvik-rp") / "logs/launcher-latest.log",
                   "Backend library: LWJGL\nGLFW error 65542\n");
  watch("exit 1", GpuChoice::discrete);
  EXPECT_EQ(crash()["kind"], "gpu");
  EXPECT_FALSE(std::filesystem::exists(profile_dir("zelvik-rp") / "zelvik-profile.json"));
}

TEST_F(Watcher, AWindowFailureSwitchesAnAutomaticChoiceToTheIntegratedCard) {
  test::write_file(profile_dir("zelvik-rp") / "logs/launcher-latest.log",
                   "Backend library: LWJGL\nGLFW error 65542\n");
  watch("exit 1", GpuChoice::automatic);
  EXPECT_EQ(crash()["kind"], "gpu_fallback");
  EXPECT_EQ(crash()["reason"], std::string(kGpuFallbackText));
  EXPECT_EQ(load_profile_settings("zelvik-rp").gpu, "integrated");
}

// The switch is announced only when it reached the profile's settings.
TEST_F(Watcher, AWindowFailureSaysSoWhenTheSwitchCouldNotBeWritten) {
  test::write_file(profile_dir("zelvik-rp") / "logs/launcher-latest.log",
                   "Backend library: LWJGL\nGLFW error 65542\n");
  rename_settings = [](const std::filesystem::path&, const std::filesystem::path&) {
    return std::make_error_code(std::errc::no_space_on_device);
  };
  watch("exit 1", GpuChoice::automatic);
  EXPECT_EQ(crash()["kind"], "gpu");
  EXPECT_EQ(crash()["reason"], std::string(kGpuFallbackFailedText));
  EXPECT_EQ(load_profile_settings("zelvik-rp").gpu, "auto");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].reason, kGpuFallbackFailedText);
}

// The machine's real JVM crashes for real and leaves its error report, which
// the explanation asks the player to send: by the time the explanation goes
// out, the report holds no token, and nothing else in it changed.
TEST_F(Watcher, ARealJvmCrashIsExplainedWithoutTheToken) {
  const auto profile = profile_dir("zelvik-rp");
  test::TempDir classes;
  test::write_file(
      classes / "Crash.java",
      "import java.lang.reflect.Field;\n"
      "public class Crash { public static void main(String[] a) throws Exception {\n"
      "  Field f = sun.misc.Unsafe.class.getDeclaredField(\"theUnsafe\"); f.setAccessible(true);\n"
      "  ((sun.misc.Unsafe) f.get(null)).putAddress(0, 42); } }\n");
  ASSERT_EQ(std::system(("javac -nowarn -d '" + classes.path().string() + "' '" +
                         (classes / "Crash.java").string() + "' 2>/dev/null")
                            .c_str()),
            0);
  std::filesystem::create_directories(profile);
  std::string written;       // the report as the JVM left it
  std::string at_crash;      // the report when the explanation went out
  sink.on_emit = [&](std::string_view event) {
    const auto report = profile / utf8_path("hs_err_pid" + std::to_string(game_pid) + ".log");
    (event == "game-exit" ? written : at_crash) = test::read_file(report);
  };
  watch("cd '" + profile.string() + "' && exec java -Xmx64m -XX:-CreateCoredumpOnCrash -cp '" +
        classes.path().string() + "' Crash --username Steve --accessToken " + token + " >/dev/null 2>&1");
  ASSERT_EQ(event_names(), (std::vector<std::string>{"game-exit", "game-crash"}));
  const auto payload = crash();
  EXPECT_EQ(payload["kind"], "jvm_fatal");
  EXPECT_TRUE(payload["cause"].get<std::string>().starts_with("SIGSEGV (0xb) | ")) << payload["cause"];
  // The dialog's tail ends with what a person reads, not the register dump.
  const std::string tail = payload["tail"];
  EXPECT_TRUE(tail.ends_with("si_addr: 0x0000000000000000")) << tail;
  EXPECT_EQ(tail.find("Registers:"), std::string::npos) << tail;
  EXPECT_NE(tail.find("Crash.main"), std::string::npos) << tail;
  EXPECT_EQ(sink.events()[1].second.find(token), std::string::npos);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].log.find("--accessToken <hidden>"), std::string::npos);
  EXPECT_EQ(reports[0].log.find(token), std::string::npos);

  ASSERT_NE(written.find("Command Line: "), std::string::npos);
  ASSERT_NE(written.find("--accessToken " + token), std::string::npos);
  EXPECT_EQ(at_crash, hide_token_value(written, token));
  EXPECT_EQ(at_crash.find(token), std::string::npos);
}

TEST(Utf8Tail, StartsOnACharacter) {
  EXPECT_EQ(utf8_tail("abc", 5), "abc");
  EXPECT_EQ(utf8_tail("aжb", 2), "b");
  EXPECT_EQ(utf8_tail("aжb", 3), "жb");
}

}  // namespace
}  // namespace zelvik
