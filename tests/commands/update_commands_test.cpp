/*
 * Takes the launcher's self-update from check to restart against a loopback site, with a temporary
 * file in place of the real executable. A check that finds a newer release leaves it pending, and
 * update_install downloads that release, verifies it, replaces the file, starts the new launcher
 * and asks for the exit. Each test publishes a release and serves the file separately, so the two
 * can be made to disagree. The pending release and the installing and quitting flags are shared by
 * the whole process, so UpdateBench resets them before and after each test.
 */
#include "commands/update_commands.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "engine/core/net/endpoints.hpp"
#include "engine/core/runtime/process_state.hpp"
#include "engine/online/update/update_status.hpp"
#include "support/answers/command_answer.hpp"
#include "support/answers/recording_event_sink.hpp"
#include "support/files/temp_dir.hpp"
#include "support/servers/closed_port.hpp"
#include "support/services/fake_site.hpp"
#include "support/services/release_signing.hpp"

namespace zelvik {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Answer = test::CommandAnswer;
using test::RecordingResponder;
using test::Reply;

// The address each published release names. The tests serve the bytes there themselves.
constexpr std::string_view kDownloadPath = "/files/launcher-new";

// The update commands on a dispatcher that runs each task at once, against the
// loopback site, replacing a launcher file in a temporary install folder.
struct UpdateBench {
  test::IsolatedHome home;
  test::FakeSite site;
  test::TempDir dir;
  test::RecordingEventSink events;
  fs::path exe = dir / "install" / "zelvik-launcher";
  std::string public_key = test::test_key().public_text();  // the seams hold a view of it
  // Guards the three records below, since one test calls update_install from a second thread.
  std::mutex mutex;
  std::vector<std::vector<std::string>> spawned;
  std::vector<int> exits;
  // Per exit asked for: whether the call asking it had been answered by then.
  std::vector<bool> answered_at_exit;
  // Points to the answer of the call running on this thread. Jobs run at once on the thread that
  // invoked them, so request_exit finds the right answer here even while two calls overlap.
  inline static thread_local const Answer* calling = nullptr;
  Dispatcher dispatcher{[](std::function<void()> job) { job(); }};

  UpdateBench() {
    fs::create_directories(exe.parent_path());
    test::write_file(exe, "old launcher");
    pending_update().clear();
    update_installing_flag = false;
    quitting_flag = false;
    // Registration comes last, when the launcher file exists and no state of an earlier test is
    // left.
    register_update_commands(dispatcher, seams());
  }
  ~UpdateBench() {
    pending_update().clear();
    update_installing_flag = false;
    quitting_flag = false;
  }

  UpdateCommandSeams seams() {
    auto replace = ReplaceSeams::real();
    // Names the temporary file as the running launcher; otherwise the install would try to replace
    // the test program itself.
    replace.executable = [this]() -> std::expected<fs::path, std::error_code> { return exe; };
    // Records the arguments and reports success, so no process is started.
    replace.spawn = [this](const fs::path&, const std::vector<std::string>& arguments,
                           const fs::path&) -> std::expected<int, std::error_code> {
      std::lock_guard lock(mutex);
      spawned.push_back(arguments);
      return 777;
    };
    // A fixed process id, which the tests find again as the last argument of the new launcher.
    replace.own_pid = 4242;
    // The checks run as an ordinary user, the signature is checked with the test key, and retries
    // wait zero milliseconds, so a failing download does not slow the tests.
    return {.check = {.is_admin = [] { return false; }},
            .install = {.public_key = public_key,
                        .signing_label = test::kTestSigningLabel,
                        .site_base = kSiteBaseUrl,
                        .temp_dir = [this] { return dir / "tmp"; },
                        .download = download_to,
                        .retry_wait = [](std::chrono::milliseconds) { return std::chrono::milliseconds(0); },
                        .replace = std::move(replace)},
            .request_exit = [this](int code) {
              // Both lists grow together under one lock, so entry n of each describes the same
              // exit.
              std::lock_guard lock(mutex);
              exits.push_back(code);
              answered_at_exit.push_back(calling != nullptr && calling->count == 1);
            }};
  }

  // The job has finished when invoke returns, so the answer can be returned by value. A command
  // that answers twice, or not at all, fails the count.
  Answer call(std::string name) {
    Answer answer;
    calling = &answer;
    EXPECT_TRUE(dispatcher.invoke({std::move(name), json::object(), std::make_shared<RecordingResponder>(answer),
                                   &events}));
    EXPECT_EQ(answer.count, 1);
    return answer;
  }
  // A check has to succeed even when the site is down, since being offline is a status and not an
  // error. On a failure the text null is parsed instead, so the parser does not throw as well.
  json check() {
    const auto answer = call("update_check");
    EXPECT_TRUE(answer.value) << answer.error.value_or("");
    return json::parse(answer.value.value_or("null"));
  }
  // The site publishes `bytes` as release `version`, signed with the test key.
  void publish(std::string_view bytes, std::string version) {
    // Hash and size are taken from the given bytes and signed together with the version. The file
    // itself is not served here.
    const auto release = test::test_key().signed_release(
        ServerInfo{.version = version, .sha256 = test::sha256_hex(bytes), .size = bytes.size()});
    site.server().serve(std::string(kUpdateCheckPath),
                        Reply::json(json{{"version", version},
                                         {"download_url", kDownloadPath},
                                         {"sha256", release.sha256},
                                         {"size", bytes.size()},
                                         {"signature", release.signature}}
                                        .dump()));
  }
};

TEST(UpdateCommands, InstallNeedsACheckThatFoundARelease) {
  UpdateBench bench;
  EXPECT_EQ(bench.call("update_install").error, "Сначала нужно проверить обновления.");
  // 1.0.6 is the version that is running, so the check finds nothing newer and leaves nothing to
  // install.
  bench.publish("same build", "1.0.6");
  EXPECT_EQ(bench.check()["status"], "latest");
  EXPECT_EQ(bench.call("update_install").error, "Сначала нужно проверить обновления.");
  // An install refused for want of a release is the page's mistake and not a failed update, so it
  // writes no error to the updater log.
  for (const auto& line : test::updater_log_texts()) EXPECT_FALSE(line.starts_with("ОШИБКА")) << line;
  EXPECT_EQ(bench.site.server().count(kDownloadPath), 0u);
  EXPECT_TRUE(bench.exits.empty());
}

TEST(UpdateCommands, AnOfflineCheckKeepsTheReleaseOfTheEarlierOne) {
  UpdateBench bench;
  const std::string first_build = "the 1.0.7 launcher";
  bench.publish(first_build, "1.0.7");
  bench.site.server().serve_file(std::string(kDownloadPath), first_build);
  const auto available = bench.check();
  EXPECT_EQ(available["status"], "available");
  EXPECT_EQ(available["latest"], "1.0.7");
  // Seven keys are expected in the answer, so adding or dropping one has to be done here too.
  std::vector<std::string> keys;
  for (const auto& [key, value] : available.items()) keys.push_back(key);
  EXPECT_EQ(keys.size(), 7u);

  // From here on the check fails, while the file is still served. The release found above must
  // survive this, or the install below would be refused.
  bench.site.server().serve(std::string(kUpdateCheckPath), Reply::text(503, "down"));
  const auto offline = bench.check();
  EXPECT_EQ(offline["status"], "offline");
  EXPECT_EQ(offline["error"], "сервер ответил 503");

  const auto installed = bench.call("update_install");
  EXPECT_EQ(installed.value, "null") << installed.error.value_or("");
  EXPECT_EQ(test::read_file(bench.exe), first_build);
  // The new launcher is told the old version, the new version and the id of the process it
  // replaces.
  EXPECT_EQ(bench.spawned, (std::vector<std::vector<std::string>>{{"--zelvik-updated", "1.0.6", "1.0.7", "4242"}}));
  EXPECT_EQ(bench.exits, std::vector<int>{0});
  // The end would otherwise race the answer to the main thread and win it on
  // a slow machine: the page never heard that the installation succeeded.
  EXPECT_EQ(bench.answered_at_exit, std::vector<bool>{true})
      << "the page is answered before the end is asked";
  EXPECT_TRUE(quitting_flag);
  const auto events = bench.events.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().second, R"({"pct":0.0,"msg":"Скачиваем версию 1.0.7…"})");
  EXPECT_EQ(events.back().second, R"({"pct":100.0,"msg":"Перезапуск…"})");
}

TEST(UpdateCommands, OfTwoInstallsAtOnceExactlyOneProceeds) {
  UpdateBench bench;
  const std::string build(256 * 1024, 'n');
  bench.publish(build, "1.0.7");
  auto resume = bench.site.server().make_gate();
  Reply paused = Reply::text(200, build);
  // The download stops after 1024 of its 262144 bytes and holds the first install in the middle
  // until the gate opens.
  paused.pause_at = 1024;
  paused.resume = resume;
  bench.site.server().serve(std::string(kDownloadPath), paused);
  ASSERT_EQ(bench.check()["status"], "available");

  Answer first;
  std::thread installing([&] { first = bench.call("update_install"); });
  // Waiting for the request makes the order certain: the first install has begun before the second
  // is asked for.
  ASSERT_TRUE(bench.site.server().wait_for_count(kDownloadPath, 1));  // the first one is downloading
  // This call comes back while the download is still paused, so it is refused at once and does not
  // queue behind the first.
  const auto second = bench.call("update_install");
  resume->open();
  // first is written by the other thread, so it may be read only after the join.
  installing.join();

  EXPECT_EQ(second.error, "Обновление уже устанавливается.");
  EXPECT_EQ(first.value, "null") << first.error.value_or("");
  EXPECT_EQ(bench.site.server().count(kDownloadPath), 1u);
  EXPECT_EQ(bench.exits, std::vector<int>{0});
}

TEST(UpdateCommands, FailedInstallRejectsWithTheReasonAndMayBeRetried) {
  UpdateBench bench;
  bench.publish("the 1.0.7 launcher", "1.0.7");
  // Neither the length, 23 bytes against 18, nor the hash of these bytes matches the published
  // release.
  bench.site.server().serve_file(std::string(kDownloadPath), "something else entirely");
  ASSERT_EQ(bench.check()["status"], "available");
  const auto failed = bench.call("update_install");
  ASSERT_TRUE(failed.error);
  EXPECT_TRUE(failed.error->starts_with("Не удалось обновить лаунчер: ")) << *failed.error;
  // The download is verified before the launcher is touched, so the old file is intact and no exit
  // was asked for.
  EXPECT_EQ(test::read_file(bench.exe), "old launcher");
  EXPECT_TRUE(bench.exits.empty());

  bench.site.server().serve_file(std::string(kDownloadPath), "the 1.0.7 launcher");
  // No new check is needed: the release stays pending after a failure, and the installing flag has
  // been lowered again.
  EXPECT_EQ(bench.call("update_install").value, "null");
  EXPECT_EQ(test::read_file(bench.exe), "the 1.0.7 launcher");
}

TEST(UpdateCommands, AnUnreachableSiteResolvesOffline) {
  UpdateBench bench;
  test::ClosedPort closed;
  test::HttpTestScope scope;
  // Sends the site's HTTPS connections to a port where nothing listens, so the check fails at
  // connecting and gets no status from a server.
  scope.route(test::site_host() + ":443", closed.port());
  const auto status = bench.check();
  EXPECT_EQ(status["status"], "offline");
  EXPECT_TRUE(status["error"].get<std::string>().starts_with("сервер обновлений недоступен: ")) << status;
  // An offline check adds no release, and no earlier one was found, so there is nothing to
  // install.
  EXPECT_EQ(bench.call("update_install").error, "Сначала нужно проверить обновления.");
}

}  // namespace
}  // namespace zelvik
