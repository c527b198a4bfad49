#include "engine/game/java/java_install.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/utf8_path.hpp"
#include "engine/core/download/checksum.hpp"
#include "engine/core/fs/folders.hpp"
#include "engine/core/fs/io_error.hpp"
#include "engine/core/runtime/game_folder_claim.hpp"
#include "engine/game/java/java_home.hpp"
#include "engine/game/java/java_probe.hpp"
#include "engine/game/java/managed_java.hpp"
#include "engine/game/java/resolve_java.hpp"
#include "support/answers/recording_event_sink.hpp"
#include "support/answers/this_system.hpp"
#include "support/files/temp_dir.hpp"
#include "support/game/other_launchers_game.hpp"
#include "support/game/running_game.hpp"
#include "support/game/test_jre.hpp"
#include "support/process/claim_holder.hpp"
#include "support/servers/fixture_server.hpp"
#include "support/services/fixture_json.hpp"

namespace zelvik {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr std::string_view kAdoptiumName = "OpenJDK17U-jre_x64_linux_hotspot_17.0.15_6.tar.gz";
constexpr std::string_view kAzulId = "0e3c6bd8-3f4a-4c41-9a87-5b1e2a7c9d10";
const std::string kGithubPath = "/github/" + std::string(kAdoptiumName);
// The mirror is asked under this system's name for the catalogue's archive.
const std::string kMirrorPath =
    "/Adoptium/17/jre/x64/" + test::as_on_this_system("linux") + "/" + std::string(kAdoptiumName);
const std::string kAzulPath = "/zulu/bin/zulu17.58.21-ca-jre17.0.15-linux_x64.tar.gz";
const std::string kAdoptiumApi = "/v3/assets/latest/17/hotspot";
const std::string kAzulList = "/metadata/v1/zulu/packages/";
const std::string kAzulDetail = "/metadata/v1/zulu/packages/" + std::string(kAzulId);
// The catalogue answers kept for this system.
const std::string kAdoptiumCache = test::as_on_this_system("adoptium-17-linux-x64.json");
const std::string kAzulCache = test::as_on_this_system("azul-17-linux-x64.json");

std::string sha256_of(std::string_view bytes) {
  RunningDigest digest(ChecksumKind::Sha256);
  digest.update(bytes);
  return digest.finish();
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// A data folder of its own, and one loopback server standing in for both
// vendors' catalogues, GitHub, Azul's download host and the mirror.
class JavaRuntimeInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    seams_.sources = {server_.url(""), server_.url(""), server_.url("/"), server_.url("/Adoptium")};
    seams_.download = [](const std::string& url, const fs::path& archive, const Checksum& checksum,
                         std::optional<uint64_t> size) {
      return download_file(url, archive, checksum, size, nullptr, [](auto) { return 0ms; });
    };
    seams_.sleep = [](std::chrono::milliseconds) {};
    seams_.json.sleep = [](std::chrono::milliseconds) {};
  }

  // The Adoptium answer naming the test runtime at `path` of the server.
  void serve_adoptium(const std::string& path) {
    json reply = test::fixture_json("java_runtime/adoptium/assets-latest-17-hotspot-jre-linux-x64.json");
    auto& package = reply[0]["binary"]["package"];
    package["link"] = server_.url(path);
    package["checksum"] = sha256_of(test::test_jre_archive());
    package["size"] = test::test_jre_archive().size();
    server_.serve(kAdoptiumApi, test::Reply::json(reply.dump()));
  }

  void serve_azul() {
    server_.serve(kAzulList, test::Reply::json(
                                 test::fixture_json("java_runtime/azul/packages-17-linux-x64.json").dump()));
    json detail = test::fixture_json("java_runtime/azul/package-" + std::string(kAzulId) + ".json");
    detail["download_url"] = server_.url(kAzulPath);
    detail["sha256_hash"] = sha256_of(test::test_jre_archive());
    server_.serve(kAzulDetail, test::Reply::json(detail.dump()));
  }

  void serve_archive(const std::string& path) { server_.serve_file(path, test::test_jre_archive()); }

  // The runtime answers "-version" as Java 17.
  static void expect_runs_as_17(const fs::path& home) {
    const auto line = run_java_version(java_exe_path(home), 60s);
    ASSERT_TRUE(line.has_value()) << home;
    EXPECT_TRUE(line->starts_with("openjdk version \"17.")) << *line;
  }

  std::vector<std::string> progress_messages() const {
    std::vector<std::string> messages;
    for (const auto& [event, payload] : app_.events()) {
      if (event == "launch-progress") messages.push_back(json::parse(payload).at("msg"));
    }
    return messages;
  }

  test::IsolatedHome home_;
  test::HttpTestScope trust_;
  test::FixtureServer server_;
  test::RecordingEventSink app_;
  JavaInstallSeams seams_ = JavaInstallSeams::real();
  fs::path root_ = managed_java_root();
};

TEST_F(JavaRuntimeInstall, InstallsARealRuntimeFromTheCatalogue) {
  serve_adoptium(kGithubPath);
  serve_azul();
  serve_archive(kGithubPath);
  const auto installed = install_java_runtime(app_, 17, std::nullopt, seams_);
  ASSERT_TRUE(installed.has_value()) << installed.error();
  EXPECT_EQ(*installed, root_ / "17");
  EXPECT_TRUE(is_valid_java_home(*installed));
  expect_runs_as_17(*installed);
  EXPECT_TRUE(fs::status(java_exe_path(*installed)).permissions() != fs::perms::none);

  // Both catalogues were asked for this system; only the first address was fetched.
  const auto requests = server_.requests();
  const auto target_of = [&](const std::string& path) {
    for (const auto& request : requests) {
      if (request.path == path) return request.target;
    }
    return std::string();
  };
  EXPECT_TRUE(
      target_of(kAdoptiumApi)
          .ends_with(test::as_on_this_system("?architecture=x64&image_type=jre&os=linux&vendor=eclipse")));
  EXPECT_NE(
      target_of(kAzulList).find(test::as_on_this_system("?java_version=17&os=linux&arch=x64&archive_type=") +
                                std::string(java_layout().archive_kind) + "&"),
      std::string::npos);
  EXPECT_EQ(server_.count(kGithubPath), 1u);
  EXPECT_EQ(server_.count(kAzulPath), 0u);
  EXPECT_EQ(progress_messages(), (std::vector<std::string>{"Скачиваем Java 17…", "Распаковываем Java…"}));

  // The archive is gone; the catalogue answers stay for an install without network.
  EXPECT_FALSE(fs::exists(data_dir() / "java-17-x64.tar.gz"));
  EXPECT_EQ(names_in(root_), (std::set<std::string>{"17", kAdoptiumCache, kAzulCache,
                                                    "azul-pkg-" + std::string(kAzulId) + ".json"}));

  // A launch needing 16 or 17 now takes the managed runtime, with no download.
  ResolveJavaSeams resolve{[]() -> const std::vector<JavaInstall>& {
                             static const std::vector<JavaInstall> none;
                             return none;
                           },
                           seams_};
  EXPECT_EQ(resolve_java(app_, 16, resolve), java_exe_path(root_ / "17"));
  EXPECT_EQ(install_java_runtime(app_, 17, std::nullopt, seams_), root_ / "17");
  EXPECT_EQ(server_.count(kGithubPath), 1u);
}

// Another launcher works in the game folder: no runtime is fetched or
// replaced under it. A launch of this one, which holds the claim, installs.
TEST_F(JavaRuntimeInstall, OnlyUnderTheGameFoldersClaim) {
  serve_adoptium(kGithubPath);
  serve_azul();
  serve_archive(kGithubPath);
  {
    test::ClaimHolder other_launcher(game_dir());
    EXPECT_EQ(install_java_runtime(app_, 17, std::nullopt, seams_),
              Result<fs::path>(fail(std::string(kGameFolderBusyText))));
    EXPECT_EQ(server_.count(kAdoptiumApi), 0u);
  }
  auto launch = GameFolderClaim::take(game_dir());
  ASSERT_TRUE(launch && *launch);
  EXPECT_EQ(install_java_runtime(app_, 17, std::nullopt, seams_), Result<fs::path>(root_ / "17"));
}

TEST_F(JavaRuntimeInstall, AnEmptyAdoptiumAnswerFallsBackToAzul) {
  server_.serve(kAdoptiumApi, test::Reply::json("[]"));
  serve_azul();
  serve_archive(kAzulPath);
  const auto installed = install_java_runtime(app_, 17, std::nullopt, seams_);
  ASSERT_TRUE(installed.has_value()) << installed.error();
  expect_runs_as_17(*installed);
  EXPECT_EQ(server_.count(kAzulPath), 1u);
  EXPECT_FALSE(fs::exists(root_ / utf8_path(kAdoptiumCache))) << "an unusable answer is not kept";
  EXPECT_TRUE(fs::exists(root_ / utf8_path(kAzulCache)));
}

TEST_F(JavaRuntimeInstall, AMissingArchiveForgetsTheCataloguesAndTriesTheMirror) {
  serve_adoptium(kGithubPath);  // never served: 404
  serve_azul();
  serve_archive(kMirrorPath);
  const auto installed = install_java_runtime(app_, 17, std::nullopt, seams_);
  ASSERT_TRUE(installed.has_value()) << installed.error();
  expect_runs_as_17(*installed);
  EXPECT_GE(server_.count(kGithubPath), 1u);
  EXPECT_EQ(server_.count(kMirrorPath), 1u);
  EXPECT_EQ(server_.count(kAzulPath), 0u);
  EXPECT_FALSE(fs::exists(root_ / utf8_path(kAdoptiumCache)));
  EXPECT_FALSE(fs::exists(root_ / utf8_path(kAzulCache)));
}

TEST_F(JavaRuntimeInstall, WhenEverySourceFailsTheMessageListsThemAll) {
  serve_adoptium(kGithubPath);
  server_.serve(kAzulList, test::Reply::json(R"([{"package_uuid": "has space"}])"));
  const auto installed = install_java_runtime(app_, 17, std::nullopt, seams_);
  ASSERT_FALSE(installed.has_value());
  const std::string& text = installed.error();
  // A source without a package is listed when the addresses are gathered,
  // the failed addresses as they are tried; no address is shown.
  EXPECT_EQ(text,
            "Не удалось скачать Java 17 — Azul: нет сборки JRE для этой системы; Adoptium: → 404 Not Found; "
            "зеркало: → 404 Not Found. Проверь интернет, VPN или фаервол.");
  // Nothing half-made stays behind.
  EXPECT_FALSE(fs::exists(root_ / "17"));
  for (const auto& name : names_in(root_)) EXPECT_FALSE(name.starts_with(".17-new")) << name;
}

TEST_F(JavaRuntimeInstall, AFullDiskStopsAtOnce) {
  serve_adoptium(kGithubPath);
  serve_azul();
  std::vector<std::string> asked;
  seams_.download = [&](const std::string& url, const fs::path& archive, const Checksum&,
                        std::optional<uint64_t>) {
    asked.push_back(url);
    return Status(fail(archive.string() + ".1-0.part: No space left on device (os error 28)"));
  };
  const auto installed = install_java_runtime(app_, 17, std::nullopt, seams_);
  ASSERT_FALSE(installed.has_value());
  EXPECT_EQ(
      installed.error(),
      "Не удалось скачать Java 17 — не хватает места на диске. Освободи пару гигабайт и запусти ещё раз.");
  EXPECT_EQ(asked, std::vector<std::string>{server_.url(kGithubPath)});
  for (const auto& name : names_in(root_)) EXPECT_FALSE(name.starts_with(".17-new")) << name;
}

TEST_F(JavaRuntimeInstall, TwoInstallsAtOnceDownloadOnce) {
  serve_adoptium(kGithubPath);
  serve_azul();
  serve_archive(kGithubPath);
  // Both under the claim this launcher holds on the game folder.
  auto claim = GameFolderClaim::take(game_dir());
  ASSERT_TRUE(claim && *claim);
  Result<fs::path> results[2] = {fail(""), fail("")};
  {
    std::jthread first([&] { results[0] = install_java_runtime(app_, 17, std::nullopt, seams_); });
    std::jthread second([&] { results[1] = install_java_runtime(app_, 17, std::nullopt, seams_); });
  }
  ASSERT_TRUE(results[0].has_value()) << results[0].error();
  ASSERT_TRUE(results[1].has_value()) << results[1].error();
  EXPECT_EQ(*results[0], root_ / "17");
  EXPECT_EQ(*results[1], root_ / "17");
  EXPECT_EQ(server_.count(kGithubPath), 1u);
  EXPECT_EQ(server_.count(kAdoptiumApi), 1u);
}

TEST_F(JavaRuntimeInstall, AFolderThatResistsRemovalGetsTheRuntimeBesideIt) {
  serve_adoptium(kGithubPath);
  serve_azul();
  serve_archive(kGithubPath);
  test::write_file(java_exe_path(root_ / "17"), "");  // an old, damaged runtime held by something
  const auto resisting = [this](const fs::path& folder) {
    if (folder == root_ / "17") return false;
    return remove_entry_once(folder);
  };
  seams_.remove_folder = resisting;
  seams_.remove_leftover = resisting;
  const auto installed = install_java_runtime(app_, 17, std::nullopt, seams_);
  ASSERT_TRUE(installed.has_value()) << installed.error();
  EXPECT_TRUE(installed->filename().string().starts_with("17~")) << *installed;
  EXPECT_EQ(installed->parent_path(), root_);
  expect_runs_as_17(*installed);
  EXPECT_EQ(test::read_file(root_ / "17/.zelvik-broken"), "1");
  EXPECT_EQ(find_managed_java("17"), *installed);

  // Let go of at last: the next launch's install keeps the runtime beside it
  // and sweeps the broken folder away, downloading nothing.
  seams_.remove_folder = JavaInstallSeams::real().remove_folder;
  seams_.remove_leftover = JavaInstallSeams::real().remove_leftover;
  const auto next = install_java_runtime(app_, 17, std::nullopt, seams_);
  ASSERT_TRUE(next.has_value()) << next.error();
  EXPECT_EQ(*next, *installed);
  EXPECT_FALSE(fs::exists(root_ / "17"));
  EXPECT_EQ(server_.count(kGithubPath), 1u);
}

TEST_F(JavaRuntimeInstall, ABusyRenameIsRetried) {
  serve_adoptium(kGithubPath);
  serve_azul();
  serve_archive(kGithubPath);
  int refusals = 2;
  seams_.rename = [&](const fs::path& from, const fs::path& to) {
    if (refusals-- > 0) return std::make_error_code(std::errc::device_or_resource_busy);
    return real_rename(from, to);
  };
  std::vector<std::chrono::milliseconds> waits;
  seams_.sleep = [&](std::chrono::milliseconds wait) { waits.push_back(wait); };
  const auto installed = install_java_runtime(app_, 17, std::nullopt, seams_);
  ASSERT_TRUE(installed.has_value()) << installed.error();
  EXPECT_EQ(*installed, root_ / "17");
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{150ms, 400ms}));
}

TEST_F(JavaRuntimeInstall, ABrokenManagedRuntimeIsInstalledAgain) {
  serve_adoptium(kGithubPath);
  serve_azul();
  serve_archive(kGithubPath);
  // A Java outside the managed folder is not ours to replace.
  const auto outside = reinstall_broken_java(app_, utf8_path(test::kMachineJdk) / "bin/java", seams_);
  ASSERT_TRUE(outside.has_value());
  EXPECT_EQ(*outside, std::nullopt);
  EXPECT_TRUE(app_.events().empty());

  const auto first = install_java_runtime(app_, 17, std::nullopt, seams_);
  ASSERT_TRUE(first.has_value()) << first.error();
  test::write_file(root_ / "17/lib/modules", "");  // damaged after the install
  const auto again = reinstall_broken_java(app_, java_exe_path(root_ / "17"), seams_);
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(*again, java_exe_path(root_ / "17"));
  expect_runs_as_17(root_ / "17");
  EXPECT_EQ(server_.count(kGithubPath), 2u);
  const auto messages = progress_messages();
  EXPECT_NE(std::find(messages.begin(), messages.end(), "Java 17 повреждена — ставим заново…"),
            messages.end());
}

// What no game makes at a runtime's hold name cannot be asked, and counts as
// no game on it: a broken runtime is replaced in its own place, not set
// aside for ever beside a hold nothing will free.
TEST_F(JavaRuntimeInstall, AHoldThatCannotBeAskedKeepsNothing) {
  serve_adoptium(kGithubPath);
  serve_azul();
  serve_archive(kGithubPath);
  ASSERT_TRUE(install_java_runtime(app_, 17, std::nullopt, seams_).has_value());
  const auto hold = runtime_hold_file(root_ / "17");
  fs::remove(hold);
#ifdef _WIN32
  fs::create_directory(hold);
#else
  fs::create_symlink(root_ / "gone", hold);
#endif
  test::write_file(root_ / "17/lib/modules", "");  // damaged after the install
  testing::internal::CaptureStderr();
  const auto again = reinstall_broken_java(app_, java_exe_path(root_ / "17"), seams_);
  const auto report = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(*again, java_exe_path(root_ / "17"));
  EXPECT_NE(report.find(path_text(hold.filename())), std::string::npos) << report;
  expect_runs_as_17(root_ / "17");
}

// Nothing on Linux keeps a folder from being removed under a running game,
// which then fails at its next class load: the runtime a game runs on stays,
// marked broken, and goes only once no running game uses it, whether this
// launcher started the game or an earlier one that has ended since.
class RuntimeOfARunningGame : public JavaRuntimeInstall, public ::testing::WithParamInterface<bool> {};

TEST_P(RuntimeOfARunningGame, StaysUntilTheGameHasEnded) {
  serve_adoptium(kGithubPath);
  serve_azul();
  serve_archive(kGithubPath);
  ASSERT_TRUE(install_java_runtime(app_, 17, std::nullopt, seams_).has_value());
  const auto start_game = [&]() -> std::shared_ptr<void> {
    if (GetParam()) return std::make_shared<test::RunningGame>("zelvik-rp", java_exe_path(root_ / "17"));
    return std::make_shared<test::OtherLaunchersGame>(game_dir(), "zelvik-rp", root_ / "17");
  };
  const auto reinstall = [&](const fs::path& java) {
    const auto reinstalled = reinstall_broken_java(app_, java, seams_);
    EXPECT_TRUE(reinstalled.has_value()) << reinstalled.error();
    return reinstalled.value_or(std::nullopt).value_or(fs::path());
  };
  fs::path current;
  {
    const auto game = start_game();
    // Another launch finds the runtime broken while the game runs on it.
    current = reinstall(java_exe_path(root_ / "17")).parent_path().parent_path();
    EXPECT_TRUE(current.filename().string().starts_with("17~")) << current;
    expect_runs_as_17(current);
    expect_runs_as_17(root_ / "17");
    EXPECT_EQ(test::read_file(root_ / "17/.zelvik-broken"), "1");

    // The next install neither sweeps it away nor places the new runtime there.
    const fs::path next = reinstall(java_exe_path(current)).parent_path().parent_path();
    EXPECT_TRUE(next.filename().string().starts_with("17~")) << next;
    EXPECT_NE(next, current);
    EXPECT_FALSE(fs::exists(current));
    expect_runs_as_17(root_ / "17");
    current = next;
  }
  // The game has ended: the old folder goes and the runtime takes its place.
  EXPECT_EQ(reinstall(java_exe_path(current)), java_exe_path(root_ / "17"));
  EXPECT_FALSE(fs::exists(root_ / "17/.zelvik-broken"));
  expect_runs_as_17(root_ / "17");
  for (const auto& name : names_in(root_)) EXPECT_FALSE(name.starts_with("17~")) << name;
}

INSTANTIATE_TEST_SUITE_P(StartedBy, RuntimeOfARunningGame, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "ThisLauncher" : "AnEarlierLauncher"; });

}  // namespace
}  // namespace zelvik
