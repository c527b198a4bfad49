/*
 * Runs a complete launch against local servers and a real JVM: install the version, fetch the
 * agent and account metadata, start the fixture game, read what it reported, then stop it. The
 * game prints the arguments and properties it received, so the checks look at what reached the
 * process and not at what the launcher meant to send. Cancel flag, quick play target and list of
 * running games are shared by the whole process, so the test sets the first two before launching
 * and stops the game at the end.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/core/fs/folders.hpp"
#include "engine/core/runtime/process_state.hpp"
#include "engine/core/runtime/running_games.hpp"
#include "engine/game/launch/launch_game.hpp"
#include "engine/game/profiles/profile_dir.hpp"
#include "support/agent_publisher.hpp"
#include "support/fixture_jars.hpp"
#include "support/recording_event_sink.hpp"
#include "support/temp_dir.hpp"
#include "support/vendor_mirror.hpp"

namespace zelvik {
namespace {

namespace fs = std::filesystem;

// A game-log payload is a JSON array holding a batch of lines, so each batch has to be searched.
// Other events are skipped before parsing, as their payloads may have another form.
bool saw_game_line(const std::vector<std::pair<std::string, std::string>>& events, std::string_view line) {
  for (const auto& [event, payload] : events) {
    if (event != "game-log") continue;
    for (const auto& text : nlohmann::json::parse(payload)) {
      if (text.get<std::string>() == line) return true;
    }
  }
  return false;
}

// Collects the rest of each line that starts with the prefix, in log order, so callers can check
// the position of arguments as well as their presence.
std::vector<std::string> lines_after(const std::string& log, std::string_view prefix) {
  std::vector<std::string> values;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    // A last line without a line feed still counts: the end is set to the log size and the next
    // start then lies past it, which ends the loop.
    if (end == std::string::npos) end = log.size();
    std::string_view line(log.data() + start, end - start);
    if (line.starts_with(prefix)) values.emplace_back(line.substr(prefix.size()));
    start = end + 1;
  }
  return values;
}

// The whole road on this machine: the version installed from the vendor
// mirror (whose client jar is the fixture game), the agent from its
// publisher, the account server's metadata, and the machine's Java 17.
TEST(LaunchGameFromTheMirror, InstallsAndStartsTheGameOnTheRealJvm) {
  // Never destroyed on purpose of lifetime: a thread that still reports an event after the test
  // body has returned finds a live sink.
  static auto& sink = *new test::RecordingEventSink;
  test::IsolatedHome home;
  test::VendorMirror mirror("1.20.1", {.client_jar = test::fixture_game_jar_bytes()});
  test::AgentPublisher publisher;
  publisher.publish(56, test::fixture_agent_jar_bytes());
  test::FixtureServer account;
  const nlohmann::json metadata = {{"meta", {{"serverName", "Зельвик РП"}}}, {"skinDomains", {"zelvikrp.ru"}}};
  account.serve("/api/yggdrasil", test::Reply::json(metadata.dump(2)));
  // Clears a cancel request that an earlier test in the same process may have left behind.
  launch_cancel_flag = false;
  const std::string server = "127.0.0.1:" + std::to_string(account.port());
  quick_play_target.set({.world = std::nullopt, .server = server});

  const fs::path profile = profile_dir(kServerProfileId);
  // Has to be written before the launch, since it scripts the fixture game. The game must still be
  // running when the list of running games is checked and stop_game is called.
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
  // Cleared before the first assertion, so a failed launch cannot pass this server on to a later
  // test.
  quick_play_target.clear();
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(*started, "started");
  // Output arrives after launch_game has returned. Waiting for both lines first makes sure that
  // the log file read below already has its content.
  ASSERT_TRUE(sink.wait_until([&](const auto& events) {
    return saw_game_line(events, "to stderr") && saw_game_line(events, "fixture-game: connected " + server);
  }));

  const std::string log = test::read_file(profile / "logs" / "launcher-latest.log");
  EXPECT_NE(log.find("to stdout\n"), std::string::npos);
  EXPECT_NE(log.find("to stderr\n"), std::string::npos);
  EXPECT_EQ(lines_after(log, "premain="), std::vector<std::string>{request.account_url});
  const auto jvm = lines_after(log, "jvmarg=");
  ASSERT_GE(jvm.size(), 2u);
  EXPECT_EQ(jvm[0], "-Xmx1024M");
  const auto prefetch = lines_after(log, "prop authlibinjector.yggdrasil.prefetched=");
  ASSERT_EQ(prefetch.size(), 1u);
  // The account server sends the metadata indented, yet the property must hold the Base64 of the
  // compact form, so the launcher has to parse and write it again rather than encode the raw
  // reply.
  EXPECT_EQ(prefetch[0], base64_text(metadata.dump()));
  const auto javaagent = std::ranges::find_if(jvm, [](const auto& o) { return o.starts_with("-javaagent:"); });
  ASSERT_NE(javaagent, jvm.end());
  // The order counts here: the log4j option, then the prefetched metadata, then the agent that
  // reads it.
  EXPECT_EQ(*(javaagent - 1), "-Dauthlibinjector.yggdrasil.prefetched=" + prefetch[0]);
  EXPECT_EQ(*(javaagent - 2), "-Dlog4j2.formatMsgNoLookups=true");
  const auto args = lines_after(log, "arg=");
  ASSERT_GE(args.size(), 2u);
  // Quick play arguments must come last; the size check above keeps end() - 2 inside the list.
  EXPECT_EQ(std::vector<std::string>(args.end() - 2, args.end()),
            (std::vector<std::string>{"--quickPlayMultiplayer", server}));
  EXPECT_NE(std::ranges::find(args, "1.20.1"), args.end());
  EXPECT_EQ(list_running_games(), std::vector<std::string>{std::string(kServerProfileId)});

  ASSERT_TRUE(stop_game());
  // Waits for the exit event so that the process has ended before the servers and the temporary
  // home are torn down.
  ASSERT_TRUE(sink.wait_until([](const auto& events) {
    return std::ranges::any_of(events, [](const auto& e) { return e.first == "game-exit"; });
  }));
}

}  // namespace
}  // namespace zelvik
