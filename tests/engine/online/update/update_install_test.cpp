#include "engine/online/update/update_install.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "base/utf8_path.hpp"
#include "engine/core/fs/folders.hpp"
#include "engine/core/fs/io_error.hpp"
#include "engine/core/net/endpoints.hpp"
#include "engine/core/runtime/game_folder_claim.hpp"
#include "engine/core/runtime/process_state.hpp"
#include "engine/online/update/update_cleanup.hpp"
#include "engine/online/update/update_paths.hpp"
#include "engine/online/update/update_signature.hpp"
#include "engine/online/update/update_status.hpp"
#include "platform/file_system.hpp"
#include "support/answers/failure_text.hpp"
#include "support/answers/recording_event_sink.hpp"
#include "support/files/file_size_limit.hpp"
#include "support/files/immutable_entry.hpp"
#include "support/files/temp_dir.hpp"
#include "support/game/other_launchers_game.hpp"
#include "support/game/running_game.hpp"
#include "support/process/claim_holder.hpp"
#include "support/process/spawned_process.hpp"
#include "support/servers/raised_while_held.hpp"
#include "support/services/fake_site.hpp"
#include "support/services/release_signing.hpp"

namespace zelvik {
namespace {

namespace fs = std::filesystem;

using test::base64;
using test::sha256_hex;
using test::test_key;
using test::TestKey;
constexpr std::string_view kLabel = test::kTestSigningLabel;

const std::string kDigest = std::string(64, 'a');

TEST(VerifyUpdateSignature, Table) {
  const auto& key = test_key();
  const ServerInfo release{.version = "1.0.7", .download_url = "u", .sha256 = kDigest};
  auto upper = key.signed_release(release);
  upper.sha256 = std::string(64, 'A');  // the signed message uses the digest in lower case
  auto changed_version = key.signed_release(release);
  changed_version.version = "1.0.8";
  auto untrimmed_version = key.signed_release(release);
  untrimmed_version.version = "1.0.7 ";
  auto empty = release;
  auto bad_base64 = release;
  bad_base64.signature = "@@@@";
  auto padded = key.signed_release(release);
  padded.signature = "  " + padded.signature + "\n";
  auto trailing_dashes = key.signed_release(release);
  trailing_dashes.signature += "----";
  const std::string key31 = base64(reinterpret_cast<const unsigned char*>(std::string(31, 'k').data()), 31);
  // Base64 of whole groups (no "=" to give the dashes away) with "----" after
  // it, which OpenSSL's decoder would drop.
  auto whole_groups_dashes = release;
  whole_groups_dashes.signature =
      base64(reinterpret_cast<const unsigned char*>(std::string(48, 's').data()), 48) + "----";

  constexpr std::string_view kMismatch = "подпись обновления не сошлась — файл не от нас, установка отменена";
  struct Case {
    const char* name;
    ServerInfo release;
    std::string key;
    std::string_view label;
    Platform platform;
    std::string error;  // empty: verifies
  };
  // Signed for the other system than this one.
  const Platform& other_platform =
      host_platform().os_name == kLinuxPlatform.os_name ? kWindowsPlatform : kLinuxPlatform;
  const Case cases[] = {
      {"signed", key.signed_release(release), key.public_text(), kLabel, host_platform(), ""},
      {"digest in upper case", upper, key.public_text(), kLabel, host_platform(), ""},
      {"blanks around signature and key", padded, " " + key.public_text() + " ", kLabel, host_platform(), ""},
      {"wrong label", key.signed_release(release, "zelvik-rp-other-signing-lbl"), key.public_text(), kLabel,
       host_platform(), std::string(kMismatch)},
      {"wrong version", changed_version, key.public_text(), kLabel, host_platform(), std::string(kMismatch)},
      {"version not trimmed", untrimmed_version, key.public_text(), kLabel, host_platform(),
       std::string(kMismatch)},
      {"wrong platform", key.signed_release(release, kLabel, other_platform), key.public_text(), kLabel,
       host_platform(), std::string(kMismatch)},
      {"empty signature", empty, key.public_text(), kLabel, host_platform(), std::string(kMismatch)},
      {"bad Base64", bad_base64, key.public_text(), kLabel, host_platform(),
       "обновление без подписи или подпись повреждена"},
      {"31-byte key", key.signed_release(release), key31, kLabel, host_platform(),
       "ключ обновлений в сборке повреждён"},
      // OpenSSL's decoder drops trailing "-" (the end of a PEM block).
      {"key with trailing -", key.signed_release(release), key.public_text() + "----", kLabel,
       host_platform(), "ключ обновлений в сборке повреждён"},
      {"signature with trailing -", trailing_dashes, key.public_text(), kLabel, host_platform(),
       "обновление без подписи или подпись повреждена"},
      {"whole groups with trailing -", whole_groups_dashes, key.public_text(), kLabel, host_platform(),
       "обновление без подписи или подпись повреждена"},
      {"key not Base64", key.signed_release(release), "not a key!", kLabel, host_platform(),
       "ключ обновлений в сборке повреждён"},
      {"another key", key.signed_release(release), TestKey().public_text(), kLabel, host_platform(),
       std::string(kMismatch)},
  };
  for (const auto& c : cases) {
    const auto result = verify_update_signature(c.release, c.key, c.label, c.platform);
    EXPECT_EQ(result ? std::string() : result.error(), c.error) << c.name;
  }
}

TEST(UpdatePaths, FileSafeVersionAndOldCopy) {
  EXPECT_EQ(file_safe_version("1.0.7 beta/../ё+x_y"), "1.0.7beta..x_y");
  EXPECT_EQ(file_safe_version(std::string(60, 'a')), std::string(40, 'a'));
  EXPECT_EQ(old_exe_path("/opt/zelvik/zelvik-launcher"), fs::path("/opt/zelvik/zelvik-launcher.old"));
  test::IsolatedHome home;
  EXPECT_EQ(update_temp_dir(), data_dir() / "zelvik-rp-update");
}

// An installation in a temporary install folder against the loopback site.
struct InstallBench {
  test::IsolatedHome home;
  test::FakeSite site;
  test::TempDir dir;
  test::RecordingEventSink events;
  std::string public_key = test_key().public_text();
  fs::path exe = dir / "install" / "zelvik-launcher";
  std::vector<std::vector<std::string>> spawned;
  std::vector<fs::path> spawn_folders;
  std::vector<int> exits;
  // The replacement steps reached, in order: "executable", "rename", "copy".
  std::vector<std::string> steps;

  InstallBench() {
    fs::create_directories(exe.parent_path());
    test::write_file(exe, "old launcher");
    update_installing_flag = false;
    quitting_flag = false;
  }
  ~InstallBench() {
    pending_update().clear();
    update_installing_flag = false;
    quitting_flag = false;
  }

  InstallUpdateSeams seams() {
    auto replace = ReplaceSeams::real();
    replace.executable = [this]() -> std::expected<fs::path, std::error_code> {
      steps.emplace_back("executable");
      return exe;
    };
    replace.rename = [this](const fs::path& from, const fs::path& to) {
      steps.emplace_back("rename");
      return ReplaceSeams::real().rename(from, to);
    };
    replace.link = [this](const fs::path& from, const fs::path& to) {
      steps.emplace_back("link");
      return ReplaceSeams::real().link(from, to);
    };
    replace.copy = [this](const platform::FileHandle& from, const fs::path& to) {
      steps.emplace_back("copy");
      return copy_executable(from, to);
    };
    replace.spawn = [this](const fs::path& program, const std::vector<std::string>& arguments,
                           const fs::path& folder) -> std::expected<int, std::error_code> {
      EXPECT_EQ(program, exe);
      spawned.push_back(arguments);
      spawn_folders.push_back(folder);
      return 777;
    };
    replace.own_pid = 4242;
    return {.public_key = public_key,
            .signing_label = kLabel,
            .site_base = kSiteBaseUrl,
            .temp_dir = [this] { return dir / "tmp"; },
            .download = download_to,
            .retry_wait = [](std::chrono::milliseconds) { return std::chrono::milliseconds(0); },
            .replace = std::move(replace)};
  }
  Status install(const InstallUpdateSeams& with) {
    return install_update(events, [this](int code) { exits.push_back(code); }, with);
  }
  Status install() { return install(seams()); }
};

// The real download, then `after` on the file it fetched (when it did).
auto download_then(std::function<void(const fs::path& target)> after) {
  return [after = std::move(after)](const std::string& url, const fs::path& target,
                                    const std::optional<Checksum>& checksum, std::optional<uint64_t> size,
                                    DownloadProgressFn progress, const std::atomic<bool>* cancel,
                                    RetryWaitFn retry_wait) -> Status {
    auto fetched =
        download_to(url, target, checksum, size, std::move(progress), cancel, std::move(retry_wait));
    if (fetched) after(target);
    return fetched;
  };
}

ServerInfo release_for(std::string_view bytes, std::string version = "1.0.7") {
  return test_key().signed_release(ServerInfo{.version = std::move(version),
                                              .download_url = "/files/launcher-new",
                                              .sha256 = sha256_hex(bytes),
                                              .size = bytes.size()});
}

TEST(InstallUpdate, RefusalsBeforeAnyWork) {
  InstallBench bench;
  EXPECT_EQ(test::failure_text(bench.install()), "Сначала нужно проверить обновления.");
  pending_update().set(release_for("x"));
  update_installing_flag = true;
  EXPECT_EQ(test::failure_text(bench.install()), "Обновление уже устанавливается.");
  EXPECT_TRUE(update_installing_flag);
  EXPECT_TRUE(test::updater_log_texts().empty());
}

// Whatever breaks inside an installation, even an exception, the next
// attempt is not turned away as one already running.
TEST(InstallUpdate, AnInstallationThatThrowsLowersTheFlag) {
  InstallBench bench;
  bench.site.server().serve_file("/files/launcher-new", "new launcher");
  pending_update().set(release_for("new launcher"));
  auto throwing = bench.seams();
  throwing.temp_dir = []() -> fs::path { throw std::runtime_error("no temporary folder"); };
  EXPECT_THROW((void)bench.install(throwing), std::runtime_error);
  EXPECT_FALSE(update_installing_flag);
  const auto again = bench.install();
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(test::read_file(bench.exe), "new launcher");
}

// Replacing the program ends this launcher: not while another launcher (or a
// launch of this one) works in the game folder, nor while a game runs there,
// this launcher's or one an earlier launcher started and left running. A
// running game is seen before the download (nothing is fetched); a folder
// busy otherwise after it. Nothing moved; once the holder is gone the
// update goes in.
TEST(InstallUpdate, ReplacementWaitsForTheGameFolderToBeFree) {
  const struct {
    const char* holder;
    std::function<std::shared_ptr<void>()> hold;
    std::string_view reason;
    int downloads;
  } cases[] = {
      {"another launcher at work", [] { return std::make_shared<test::ClaimHolder>(game_dir()); },
       kGameFolderBusyText, 1},
      {"this launcher's game", [] { return std::make_shared<test::RunningGame>(); },
       kCloseGameBeforeUpdateText, 0},
      {"an earlier launcher's game", [] { return std::make_shared<test::OtherLaunchersGame>(game_dir()); },
       kCloseGameBeforeUpdateText, 0},
  };
  for (const auto& c : cases) {
    InstallBench bench;
    bench.site.server().serve_file("/files/launcher-new", "new launcher");
    pending_update().set(release_for("new launcher"));
    {
      const auto holder = c.hold();
      auto seams = bench.seams();
      int downloads = 0;
      seams.download = download_then([&](const fs::path&) { ++downloads; });
      EXPECT_EQ(test::failure_text(bench.install(seams)), "Не удалось обновить лаунчер: " + std::string(c.reason)) << c.holder;
      EXPECT_EQ(downloads, c.downloads) << c.holder;
      EXPECT_EQ(test::read_file(bench.exe), "old launcher") << c.holder;
      EXPECT_FALSE(fs::exists(old_exe_path(bench.exe))) << c.holder;
      EXPECT_TRUE(bench.spawned.empty()) << c.holder;
      EXPECT_TRUE(bench.exits.empty()) << c.holder;
      EXPECT_FALSE(update_installing_flag) << c.holder;
    }
    const auto again = bench.install();
    ASSERT_TRUE(again) << c.holder << ": " << again.error();
    EXPECT_EQ(test::read_file(bench.exe), "new launcher") << c.holder;
  }
}

TEST(InstallUpdate, ReleaseDefectTable) {
  const auto& key = test_key();
  auto with = [&](auto change) {
    ServerInfo release{.version = "1.0.7", .download_url = "http://other/l", .sha256 = kDigest, .size = 10};
    change(release);
    return key.signed_release(release);
  };
  constexpr std::string_view kNotHttps = "ссылка на обновление не по HTTPS: http://other/l";
  struct Case {
    const char* name;
    ServerInfo release;
    std::string error;
  };
  const Case cases[] = {
      // Passing every check up to the link shows as the link's refusal.
      {"valid up to the link", with([](ServerInfo&) {}), std::string(kNotHttps)},
      {"63 digits", with([](ServerInfo& r) { r.sha256.pop_back(); }), "сервер не прислал SHA-256 файла"},
      {"not hexadecimal", with([](ServerInfo& r) { r.sha256.back() = 'g'; }), "сервер не прислал SHA-256 файла"},
      {"upper case digest", with([](ServerInfo& r) { r.sha256 = std::string(64, 'F'); }), std::string(kNotHttps)},
      {"size 0", with([](ServerInfo& r) { r.size = 0; }), "сервер прислал странный размер файла"},
      {"size 314572801", with([](ServerInfo& r) { r.size = 314572801; }), "сервер прислал странный размер файла"},
      {"size 314572800", with([](ServerInfo& r) { r.size = 314572800; }), std::string(kNotHttps)},
      {"no size", with([](ServerInfo& r) { r.size.reset(); }), std::string(kNotHttps)},
      {"ftp link", with([](ServerInfo& r) { r.download_url = "ftp://zelvikrp.ru/l"; }),
       "ссылка на обновление не по HTTPS: ftp://zelvikrp.ru/l"},
      {"unparsable link", with([](ServerInfo& r) { r.download_url = "https://"; }),
       "некорректная ссылка на обновление: https://"},
      {"version \"\"", with([](ServerInfo& r) { r.version = ""; r.download_url = "/files/l"; }), "сервер прислал некорректную версию «»"},
      {"version \".\"", with([](ServerInfo& r) { r.version = "."; r.download_url = "/files/l"; }), "сервер прислал некорректную версию «.»"},
      {"version \"..\"", with([](ServerInfo& r) { r.version = "/../"; r.download_url = "/files/l"; }), "сервер прислал некорректную версию «/../»"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallBench bench;
    test::write_file(bench.dir / "tmp" / "keep", "another download");
    auto unsigned_release = c.release;
    pending_update().set(unsigned_release);
    const auto result = bench.install();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Не удалось обновить лаунчер: " + c.error);
    EXPECT_FALSE(update_installing_flag);
    EXPECT_EQ(pending_update().get(), unsigned_release);
    EXPECT_EQ(test::updater_log_texts().back(), "ОШИБКА установки: " + c.error);
    EXPECT_TRUE(fs::exists(bench.dir / "tmp" / "keep"));  // nothing above the release's folder is removed
    EXPECT_EQ(test::read_file(bench.exe), "old launcher");
    EXPECT_EQ(bench.site.server().requests().size(), 0u);
  }
}

TEST(InstallUpdate, UnsignedReleaseIsNotDownloaded) {
  InstallBench bench;
  auto release = release_for("new");
  release.signature = test_key().sign("something else");
  pending_update().set(release);
  EXPECT_EQ(
      test::failure_text(bench.install()),
      "Не удалось обновить лаунчер: подпись обновления не сошлась — файл не от нас, установка отменена");
  EXPECT_EQ(bench.site.server().requests().size(), 0u);
}

TEST(InstallUpdate, ReplacesACopyOfTheRealLauncherAndRestarts) {
  InstallBench bench;
  const auto original = test::read_file(ZELVIK_LAUNCHER_PATH);
  fs::copy_file(ZELVIK_LAUNCHER_PATH, bench.exe, fs::copy_options::overwrite_existing);
  const std::string new_build = original + "\n-- the 1.0.7 build --";
  bench.site.server().serve_file("/files/launcher-new", new_build);
  pending_update().set(release_for(new_build));

  const auto result = bench.install();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(test::read_file(bench.exe), new_build);
#ifndef _WIN32
  struct stat info{};
  ASSERT_EQ(::stat(bench.exe.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
#endif
  EXPECT_EQ(test::read_file(old_exe_path(bench.exe)), original);
  EXPECT_EQ(bench.spawned,
            (std::vector<std::vector<std::string>>{{"--zelvik-updated", "1.0.6", "1.0.7", "4242"}}));
  EXPECT_EQ(bench.spawn_folders, std::vector<fs::path>{bench.exe.parent_path()});
  EXPECT_EQ(bench.exits, std::vector<int>{0});
  EXPECT_TRUE(quitting_flag);
  EXPECT_TRUE(update_installing_flag);  // the process ends now

  const auto requests = bench.site.server().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/files/launcher-new");
  const auto events = bench.events.events();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(), (std::pair<std::string, std::string>{"update-progress",
                                                                 R"({"pct":0.0,"msg":"Скачиваем версию 1.0.7…"})"}));
  EXPECT_EQ(events[events.size() - 2].second, R"({"pct":97.0,"msg":"Устанавливаем обновление…"})");
  EXPECT_EQ(events.back().second, R"({"pct":100.0,"msg":"Перезапуск…"})");
  const auto target = bench.dir / "tmp" / "1.0.7" / "launcher-update";
  EXPECT_EQ(test::updater_log_texts(),
            (std::vector<std::string>{"установка 1.0.6 → 1.0.7", "подпись проверена",
                                      "скачивание https://zelvikrp.ru/files/launcher-new → " + target.string(),
                                      "файл скачан, SHA-256 и размер совпали",
                                      bench.exe.string() + " → " + old_exe_path(bench.exe).string(),
                                      "новый файл записан: " + bench.exe.string(),
                                      "запущена версия 1.0.7 (pid 777)",
                                      "новая версия запущена, старый процесс завершается"}));
}

// A file that does not match the signed digest never reaches the replacement:
// neither when the server sends it, nor when it changes on the disk after the
// download checked it (what is installed is what the last check read).
TEST(InstallUpdate, AFileThatDoesNotMatchNeverReachesTheReplacement) {
  for (const bool changed_after_download : {false, true}) {
    SCOPED_TRACE(changed_after_download ? "changed on the disk" : "sent by the server");
    InstallBench bench;
    bench.site.server().serve_file("/files/launcher-new", changed_after_download ? "genuine" : "tampered");
    pending_update().set(release_for("genuine"));
    auto seams = bench.seams();
    // The same size, other bytes.
    seams.download = download_then([](const fs::path& target) { test::write_file(target, "tampere"); });
    const auto result = bench.install(changed_after_download ? seams : bench.seams());
    ASSERT_FALSE(result);
    if (changed_after_download) {
      EXPECT_EQ(result.error(), "Не удалось обновить лаунчер: " +
                                    (bench.dir / "tmp" / "1.0.7" / "launcher-update").string() +
                                    ": контрольная сумма не сошлась");
    } else {
      EXPECT_TRUE(result.error().ends_with(": контрольная сумма не сошлась")) << result.error();
    }
    EXPECT_TRUE(bench.steps.empty());
    EXPECT_EQ(test::read_file(bench.exe), "old launcher");
    EXPECT_FALSE(fs::exists(old_exe_path(bench.exe)));
    EXPECT_TRUE(bench.spawned.empty());
  }
}

// Once checked, the download is copied from the handle the check read: a file
// put at its name afterwards is not what gets installed.
TEST(InstallUpdate, AFileSwappedInAfterTheCheckIsNotInstalled) {
  InstallBench bench;
  bench.site.server().serve_file("/files/launcher-new", "genuine launcher");
  pending_update().set(release_for("genuine launcher"));
  auto seams = bench.seams();
  const auto target = bench.dir / "tmp" / "1.0.7" / "launcher-update";
  seams.replace.rename = [&](const fs::path& from, const fs::path& to) {
    test::write_file(bench.dir / "swap", "someone else's program");
    std::error_code error;
    fs::rename(bench.dir / "swap", target, error);
    // Windows may refuse to replace a file the installer holds open: there
    // the swap can fail, and the genuine launcher is installed either way.
#ifndef _WIN32
    EXPECT_FALSE(error) << error.message();
#endif
    return ReplaceSeams::real().rename(from, to);
  };
  ASSERT_TRUE(bench.install(seams));
  EXPECT_EQ(test::read_file(bench.exe), "genuine launcher");
}

// The download folder is the player's own: one that belongs to another user,
// or a link in its place, is never used; a link planted as the release's
// folder is removed, never followed.
TEST(InstallUpdate, UsesOnlyAPrivateDownloadFolderOfItsOwn) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& base, const fs::path& elsewhere)> plant;
    std::string error;  // {} is the update folder; empty: the installation goes through
  };
  const Case cases[] = {
      {"missing", [](const fs::path&, const fs::path&) {}, ""},
#ifndef _WIN32
      {"another user's folder",
       [](const fs::path& base, const fs::path&) {
         fs::create_directories(base / "1.0.7");
         test::write_file(base / "1.0.7" / "launcher-update", "their program");
         ASSERT_EQ(::chown(base.c_str(), 65534, 65534), 0);
       },
       "папка обновления {} принадлежит другому пользователю — установка отменена"},
#endif
      {"a link to another folder",
       [](const fs::path& base, const fs::path& elsewhere) { fs::create_directory_symlink(elsewhere, base); },
       "папка обновления {} оказалась ссылкой — установка отменена"},
      {"a file", [](const fs::path& base, const fs::path&) { test::write_file(base, "x"); },
       "на месте папки обновления {} лежит не папка — установка отменена"},
      {"own folder open to everyone",
       [](const fs::path& base, const fs::path&) {
         fs::create_directories(base);
         fs::permissions(base, fs::perms::all);
       },
       ""},
      {"the release's folder a link",
       [](const fs::path& base, const fs::path& elsewhere) {
         fs::create_directories(base);
         fs::create_directory_symlink(elsewhere, base / "1.0.7");
       },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallBench bench;
    bench.site.server().serve_file("/files/launcher-new", "new launcher");
    pending_update().set(release_for("new launcher"));
    const fs::path base = bench.dir / "tmp";
    const fs::path elsewhere = bench.dir / "elsewhere";
    test::write_file(elsewhere / "keep", "kept");
    c.plant(base, elsewhere);
    const auto result = bench.install();
    if (c.error.empty()) {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(test::read_file(bench.exe), "new launcher");
      EXPECT_EQ(fs::symlink_status(base / "1.0.7").type(), fs::file_type::directory);
#ifndef _WIN32
      struct stat info {};
      ASSERT_EQ(::lstat(base.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, 0700u);
      ASSERT_EQ(::lstat((base / "1.0.7").c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, 0700u);
#endif
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), "Не удалось обновить лаунчер: " + fmt::format(fmt::runtime(c.error), base.string()));
      EXPECT_EQ(bench.site.server().requests().size(), 0u);
      EXPECT_TRUE(bench.steps.empty());
      EXPECT_EQ(test::read_file(bench.exe), "old launcher");
    }
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(elsewhere), fs::directory_iterator()),
              std::vector<fs::path>{elsewhere / "keep"});
    if (std::string_view(c.name) == "another user's folder") {
      EXPECT_EQ(test::read_file(base / "1.0.7" / "launcher-update"), "their program");
    }
  }
}

TEST(InstallUpdate, FailingCopyOrStartRollsBack) {
  for (const bool copy_fails : {true, false}) {
    SCOPED_TRACE(copy_fails ? "copy fails" : "start fails");
    InstallBench bench;
    bench.site.server().serve_file("/files/launcher-new", "new launcher");
    pending_update().set(release_for("new launcher"));
    auto seams = bench.seams();
    std::string copy_failure = "File too large (os error 27)";
    if (copy_fails) {
#ifdef _WIN32
      // Windows has no file size limit: a copy that writes the file's first
      // bytes, then fails as a full disk does.
      const auto full = std::make_error_code(std::errc::no_space_on_device);
      copy_failure = system_error_text(full);
      seams.replace.copy = [full](const platform::FileHandle&, const fs::path& to) -> std::error_code {
        auto target = platform::FileHandle::create(to);
        if (!target) return target.error();
        if (auto error = target->write_all(std::string_view("new "))) return error;
        return full;
      };
#else
      // A copy that cannot write the whole file: the real one, under a file
      // size limit smaller than the new launcher.
      seams.replace.copy = [](const platform::FileHandle& from, const fs::path& to) {
        test::FileSizeLimit limit(4);
        return copy_executable(from, to);
      };
#endif
    } else {
      seams.replace.spawn = [](const fs::path&, const std::vector<std::string>&, const fs::path&)
          -> std::expected<int, std::error_code> { return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory)); };
    }
    const auto result = bench.install(seams);
    ASSERT_FALSE(result);
    const std::string cause = copy_fails ? "не удалось записать новый файл (" + copy_failure + ")"
                                         : "новая версия не запустилась (No such file or directory (os error 2))";
    EXPECT_EQ(result.error(), "Не удалось обновить лаунчер: " + cause);
    EXPECT_EQ(test::read_file(bench.exe), "old launcher");
    EXPECT_FALSE(fs::exists(old_exe_path(bench.exe)));
    EXPECT_FALSE(fs::exists(new_exe_path(bench.exe)));
    const auto log = test::updater_log_texts();
    ASSERT_GE(log.size(), 2u);
    // A copy that fails has moved nothing: the new file is written whole
    // before the running program is moved aside.
    EXPECT_EQ(log[log.size() - 2],
              copy_fails ? "файл скачан, SHA-256 и размер совпали" : "откат: старая версия восстановлена");
    EXPECT_EQ(log.back(), "ОШИБКА установки: " + cause);
    EXPECT_FALSE(update_installing_flag);
    EXPECT_FALSE(quitting_flag) << "the launcher goes on";
    EXPECT_TRUE(bench.exits.empty());
    // The release is still pending: a second try goes through.
    ASSERT_TRUE(bench.install()) << "retry";
    EXPECT_EQ(test::read_file(bench.exe), "new launcher");
  }
}

// The downloaded file is checked through a handle opened without following a
// link and only when it is the player's own: a file put in its place after
// the download, whatever the bytes it leads to, is never installed.
#ifndef _WIN32
TEST(InstallUpdate, ADownloadReplacedAfterItsCheckIsRefused) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& target)> replace;
    std::string error;  // after "<target>: "
  };
  const Case cases[] = {
      {"a link to the genuine bytes",
       [](const fs::path& target) {
         fs::rename(target, target.parent_path() / "genuine");
         fs::create_symlink(target.parent_path() / "genuine", target);
       },
       system_error_text(std::make_error_code(std::errc::too_many_symbolic_link_levels))},
      {"the genuine bytes given to another user",
       [](const fs::path& target) { ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0); },
       "скачанный файл подменён — установка отменена"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallBench bench;
    bench.site.server().serve_file("/files/launcher-new", "new launcher");
    pending_update().set(release_for("new launcher"));
    auto seams = bench.seams();
    seams.download = download_then(c.replace);
    const auto target = bench.dir / "tmp" / "1.0.7" / "launcher-update";
    EXPECT_EQ(test::failure_text(bench.install(seams)),
              "Не удалось обновить лаунчер: " + target.string() + ": " + c.error);
    EXPECT_TRUE(bench.steps.empty());
    EXPECT_EQ(test::read_file(bench.exe), "old launcher");
    EXPECT_TRUE(bench.spawned.empty());
  }
}

// The release's folder is made anew and private, or the installation stops:
// a folder that keeps an earlier file, or one that cannot be made, is never
// downloaded into.
TEST(InstallUpdate, AReleaseFolderThatCannotBeMadeAnewStopsBeforeTheDownload) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<test::ImmutableEntry>(const fs::path& base)> plant;
  };
  const Case cases[] = {
      {"an earlier file in it cannot be removed",
       [](const fs::path& base) {
         test::write_file(base / "1.0.7" / "launcher-update", "an earlier download");
         return std::make_unique<test::ImmutableEntry>(base / "1.0.7" / "launcher-update");
       }},
      {"the update folder takes no new folder",
       [](const fs::path& base) {
         fs::create_directories(base);
         fs::permissions(base, fs::perms::owner_all, fs::perm_options::replace);
         return std::make_unique<test::ImmutableEntry>(base);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallBench bench;
    bench.site.server().serve_file("/files/launcher-new", "new launcher");
    pending_update().set(release_for("new launcher"));
    const auto base = bench.dir / "tmp";
    const auto held = c.plant(base);
    EXPECT_EQ(test::failure_text(bench.install()),
              "Не удалось обновить лаунчер: временная папка " + (base / "1.0.7").string() + ": " +
                  system_error_text(std::make_error_code(std::errc::operation_not_permitted)));
    EXPECT_EQ(bench.site.server().requests().size(), 0u);
    EXPECT_EQ(test::read_file(bench.exe), "old launcher");
  }
}
#endif

// No other launcher (nor a launch of this one) gets the game folder between
// the replacement and the end of this launcher.
TEST(InstallUpdate, TheGameFolderStaysClaimedUntilTheExitIsAsked) {
  InstallBench bench;
  bench.site.server().serve_file("/files/launcher-new", "new launcher");
  pending_update().set(release_for("new launcher"));
  std::vector<bool> held;
  auto seams = bench.seams();
  auto spawn = seams.replace.spawn;
  seams.replace.spawn = [&](const fs::path& program, const std::vector<std::string>& arguments,
                            const fs::path& folder) {
    held.push_back(GameFolderClaim::held_here(game_dir()));
    return spawn(program, arguments, folder);
  };
  ASSERT_TRUE(install_update(
      bench.events, [&](int) { held.push_back(GameFolderClaim::held_here(game_dir())); }, seams));
  EXPECT_EQ(held, (std::vector<bool>{true, true}));
}

// The new file is only ever created, never written into one already at its
// name, and a file planted there stays as it was.
TEST(CopyExecutable, NeverWritesIntoAFileAlreadyAtItsName) {
  test::TempDir dir;
  test::write_file(dir / "source", "new launcher");
  auto source = platform::FileHandle::open_read(dir / "source");
  ASSERT_TRUE(source);
  test::write_file(dir / "planted", "someone's program");
  EXPECT_TRUE(copy_executable(*source, dir / "planted"));
  EXPECT_EQ(test::read_file(dir / "planted"), "someone's program");
#ifndef _WIN32
  fs::create_symlink(dir / "elsewhere", dir / "link");
  EXPECT_TRUE(copy_executable(*source, dir / "link"));
  EXPECT_FALSE(fs::exists(dir / "elsewhere"));
#endif
}

#ifndef _WIN32
// Nobody else may run or read the new launcher until it is whole: it is the
// player's alone while its bytes arrive, and executable once they are in.
TEST(CopyExecutable, IsThePlayersAloneWhileWrittenAndExecutableOnceWhole) {
  test::TempDir dir;
  test::write_file(dir / "source", "new launcher");
  auto source = platform::FileHandle::open_read(dir / "source");
  ASSERT_TRUE(source);
  {
    test::FileSizeLimit limit(4);
    EXPECT_EQ(copy_executable(*source, dir / "cut"), std::make_error_code(std::errc::file_too_large));
  }
  struct stat info {};
  ASSERT_EQ(::stat((dir / "cut").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  ASSERT_FALSE(copy_executable(*source, dir / "whole"));
  ASSERT_EQ(::stat((dir / "whole").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  EXPECT_EQ(test::read_file(dir / "whole"), "new launcher");
}
#endif

// A flush or a close that fails is a copy that failed (what a full or broken
// disk gives only there, never on a local one): the installed launcher stays.
TEST(InstallUpdate, ANewFileThatCannotBeFlushedOrClosedIsNotInstalled) {
  const auto broken = std::make_error_code(std::errc::io_error);
  for (const bool flush_fails : {true, false}) {
    SCOPED_TRACE(flush_fails ? "flush" : "close");
    InstallBench bench;
    bench.site.server().serve_file("/files/launcher-new", "new launcher");
    pending_update().set(release_for("new launcher"));
    auto seams = bench.seams();
    seams.replace.copy = [&](const platform::FileHandle& from, const fs::path& to) {
      auto copy = ExecutableCopySeams::real();
      if (flush_fails) {
        copy.sync = [&](const platform::FileHandle&) { return broken; };
      } else {
        copy.close = [&](platform::FileHandle& file) {
          (void)file.close();
          return broken;
        };
      }
      return copy_executable(from, to, copy);
    };
    EXPECT_EQ(
        test::failure_text(bench.install(seams)),
        "Не удалось обновить лаунчер: не удалось записать новый файл (" + system_error_text(broken) + ")");
    EXPECT_EQ(test::read_file(bench.exe), "old launcher");
    EXPECT_FALSE(fs::exists(new_exe_path(bench.exe)));
    EXPECT_TRUE(bench.spawned.empty());
  }
}

// The window closed while the update works (the launcher's end raises the
// quitting flag): before the running program is moved, nothing moves; once
// the new one is in place, it is rolled back. Never a new launcher.
TEST(InstallUpdate, AClosedWindowStopsTheUpdateAndStartsNoNewLauncher) {
  struct Case {
    const char* name;
    const char* close_at;  // the step during which the window closes
    std::vector<std::string> steps;
    bool rolled_back;
  };
  const Case cases[] = {
      {"after the download", "download", {}, false},
      {"while the new file is written", "copy", {"executable", "copy"}, false},
      {"once the new file has the program's name",
       "new file renamed",
       ReplaceSeams::kRenamesOverRunningProgram
           ? std::vector<std::string>{"executable", "copy", "link", "rename", "rename"}
           : std::vector<std::string>{"executable", "copy", "rename", "rename", "rename"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallBench bench;
    bench.site.server().serve_file("/files/launcher-new", "new launcher");
    pending_update().set(release_for("new launcher"));
    const std::string_view close_at = c.close_at;
    auto seams = bench.seams();
    seams.download = download_then([&](const fs::path&) {
      if (close_at == "download") quitting_flag = true;
    });
    auto copy = seams.replace.copy;
    seams.replace.copy = [&, copy](const platform::FileHandle& from, const fs::path& to) {
      if (close_at == "copy") quitting_flag = true;
      return copy(from, to);
    };
    int renames = 0;
    auto rename = seams.replace.rename;
    seams.replace.rename = [&, rename](const fs::path& from, const fs::path& to) {
      const auto error = rename(from, to);
      ++renames;
      if (from == new_exe_path(bench.exe) && close_at == "new file renamed") quitting_flag = true;
      return error;
    };
    EXPECT_EQ(test::failure_text(bench.install(seams)),
              "Не удалось обновить лаунчер: лаунчер закрывается — обновление остановлено");
    EXPECT_EQ(test::read_file(bench.exe), "old launcher");
    EXPECT_FALSE(fs::exists(old_exe_path(bench.exe)));
    EXPECT_FALSE(fs::exists(new_exe_path(bench.exe)));
    EXPECT_EQ(bench.steps, c.steps);
    const auto renamed = static_cast<int>(std::count(c.steps.begin(), c.steps.end(), "rename"));
    EXPECT_EQ(renames, c.rolled_back ? renamed : 0);
    EXPECT_TRUE(bench.spawned.empty());
    EXPECT_TRUE(bench.exits.empty());
    EXPECT_TRUE(quitting_flag) << "the launcher still ends";
    EXPECT_FALSE(update_installing_flag);
  }
}

// The update's download stops when the window closes, also while the server
// holds it.
TEST(InstallUpdate, AClosedWindowCancelsTheDownload) {
  InstallBench bench;
  auto gate = bench.site.server().make_gate();
  bench.site.server().serve("/files/launcher-new",
                            test::Reply{.body = "new launcher", .pause_at = 4, .resume = gate});
  pending_update().set(release_for("new launcher"));
  test::RaisedWhileHeld closer(bench.site.server(), "/files/launcher-new", quitting_flag, gate);
  const auto result = bench.install();
  EXPECT_TRUE(closer.ended_by_flag());
  EXPECT_EQ(result.error(), "Не удалось обновить лаунчер: Установка отменена");
  EXPECT_TRUE(bench.steps.empty());
  EXPECT_EQ(test::read_file(bench.exe), "old launcher");
  EXPECT_TRUE(bench.spawned.empty());
}

#ifndef _WIN32
// The launcher ended by the system while it writes the new program (here: a
// write past a file size limit, whose signal ends the process): the player's
// path still holds the old program, whole, and the next start takes the
// cut file away.
TEST(ReplaceLauncher, AProcessCutWhileTheNewProgramIsWrittenLeavesTheOldOneWhole) {
  test::TempDir dir;
  const auto exe = dir / "zelvik-launcher";
  test::write_file(exe, "old launcher");
  const std::string new_build(3 << 20, 'n');
  test::write_file(dir / "download", new_build);
  auto downloaded = platform::FileHandle::open_read(dir / "download");
  ASSERT_TRUE(downloaded);
  std::atomic<bool> quitting{false};
  auto seams = ReplaceSeams::real();
  seams.executable = [&]() -> std::expected<fs::path, std::error_code> { return exe; };
  seams.spawn = [](const fs::path&, const std::vector<std::string>&,
                   const fs::path&) -> std::expected<int, std::error_code> { return 777; };
  seams.quitting = &quitting;

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 1 << 20;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, SIG_DFL);
    (void)replace_launcher(*downloaded, "1.0.7", seams);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
  EXPECT_EQ(test::read_file(exe), "old launcher");
  EXPECT_FALSE(fs::exists(old_exe_path(exe)));
  EXPECT_EQ(fs::file_size(new_exe_path(exe)), 1u << 20) << "cut inside the copy";

  auto cleanup = CleanupSeams::real();
  cleanup.executable = [&]() -> std::expected<fs::path, std::error_code> { return exe; };
  cleanup.temp_dir = [&] { return dir / "tmp"; };
  UpdateNoticeSlot notices;
  cleanup.notices = &notices;
  cleanup_after_update({exe.string()}, cleanup);
  EXPECT_FALSE(fs::exists(new_exe_path(exe)));
  EXPECT_EQ(test::read_file(exe), "old launcher");

  ASSERT_TRUE(replace_launcher(*downloaded, "1.0.7", seams));
  EXPECT_TRUE(test::read_file(exe) == new_build);
  EXPECT_TRUE(quitting) << "the replacement's own end";
}
#endif

TEST(InstallUpdate, OldCopyThatCannotGoStopsBeforeAnythingMoves) {
  InstallBench bench;
  bench.site.server().serve_file("/files/launcher-new", "new launcher");
  pending_update().set(release_for("new launcher"));
  test::write_file(old_exe_path(bench.exe), "held by another launcher");
  auto seams = bench.seams();
  seams.replace.remove = [](const fs::path&) { return std::make_error_code(std::errc::text_file_busy); };
  EXPECT_EQ(test::failure_text(bench.install(seams)),
            fmt::format("Не удалось обновить лаунчер: мешает старый файл {} — закройте другие копии лаунчера",
                        old_exe_path(bench.exe).string()));
  EXPECT_EQ(test::read_file(bench.exe), "old launcher");
}

// Whatever keeps the running program from being moved aside, nothing is
// put in its place (the new file written beside it goes). On Windows its own
// "access denied" is a folder without rights too; a sharing violation is no
// question of rights.
TEST(InstallUpdate, AFailedMoveOfTheRunningProgramStopsBeforeTheNewFile) {
  const std::vector<std::pair<std::error_code, std::string>> cases = {
      {make_error_code(std::errc::permission_denied), "нет прав на папку лаунчера — переустановите его с сайта"},
      {make_error_code(std::errc::operation_not_permitted),
       "нет прав на папку лаунчера — переустановите его с сайта"},
      {make_error_code(std::errc::device_or_resource_busy),
       "не удалось подготовить замену (Device or resource busy (os error 16))"},
      {make_error_code(std::errc::cross_device_link),
       "не удалось подготовить замену (Invalid cross-device link (os error 18))"},
#ifdef _WIN32
      {{5, std::system_category()}, "нет прав на папку лаунчера — переустановите его с сайта"},
      {{32, std::system_category()},
       "не удалось подготовить замену (" + system_error_text({32, std::system_category()}) + ")"},
#endif
  };
  for (const auto& [code, text] : cases) {
    SCOPED_TRACE(text);
    InstallBench bench;
    bench.site.server().serve_file("/files/launcher-new", "new launcher");
    pending_update().set(release_for("new launcher"));
    auto seams = bench.seams();
    // Moved aside: by a second name where one rename replaces the running
    // program, by a rename elsewhere.
    const std::string aside = seams.replace.renames_over_running_program ? "link" : "rename";
    const auto refuse = [&bench, code, aside](const fs::path&, const fs::path&) {
      bench.steps.push_back(aside);
      return code;
    };
    (aside == "link" ? seams.replace.link : seams.replace.rename) = refuse;
    EXPECT_EQ(test::failure_text(bench.install(seams)), "Не удалось обновить лаунчер: " + text);
    EXPECT_EQ(bench.steps, (std::vector<std::string>{"executable", "copy", aside}));
    EXPECT_EQ(test::read_file(bench.exe), "old launcher");
    EXPECT_FALSE(fs::exists(new_exe_path(bench.exe)));
    EXPECT_TRUE(bench.spawned.empty());
  }
}

#ifdef _WIN32
// Windows' way of replacing a program that runs: the running .exe is renamed
// to .old (Windows allows that, not its deletion), the new one is put in its
// place, and the next start removes the .old once the old process has ended.
TEST(InstallUpdate, OnWindowsTheRunningProgramIsMovedAsideAndItsOldCopyGoesAtTheNextStart) {
  InstallBench bench;
  bench.exe = bench.dir / "install" / "zelvik-launcher.exe";
  fs::copy_file(ZELVIK_TEST_CHILD, bench.exe);
  const auto original = test::read_file(bench.exe);
  test::SpawnedProcess running({path_utf8(bench.exe), "started", "sleep"});
  ASSERT_EQ(running.read_line(), "started");
  const auto old = old_exe_path(bench.exe);
  ASSERT_TRUE(platform::remove_file(bench.exe)) << "a running program cannot be deleted";

  bench.site.server().serve_file("/files/launcher-new", "new launcher");
  pending_update().set(release_for("new launcher"));
  const auto installed = bench.install();
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(test::read_file(bench.exe), "new launcher");
  EXPECT_EQ(test::read_file(old), original);

  // The next start: the old copy stays while the old launcher runs, and goes
  // once it has ended.
  test::ProcessWatch old_launcher(running.pid());
  auto cleanup = CleanupSeams::real();
  cleanup.executable = [&]() -> std::expected<fs::path, std::error_code> { return bench.exe; };
  cleanup.temp_dir = [&] { return bench.dir / "tmp"; };
  UpdateNoticeSlot notices;
  cleanup.notices = &notices;
  auto real_wait = cleanup.wait_for_process;
  cleanup.wait_for_process = [&](uint32_t pid, std::chrono::milliseconds limit) {
    EXPECT_TRUE(platform::remove_file(old)) << "the old copy is in use while it runs";
    old_launcher.kill();
    return real_wait(pid, limit);
  };
  cleanup_after_update(
      {path_utf8(bench.exe), "--zelvik-updated", "1.0.6", "1.0.7", std::to_string(running.pid())}, cleanup);
  EXPECT_FALSE(fs::exists(old));
  EXPECT_FALSE(fs::exists(bench.dir / "tmp"));
  EXPECT_EQ(test::read_file(bench.exe), "new launcher");
}
#endif

TEST(UpdateDownloadProgress, OnlyChangesUpTo95) {
  test::RecordingEventSink events;
  auto progress = update_download_progress(events);
  progress(5, std::nullopt);
  progress(5, 0);
  progress(0, 200ull << 20);          // 0 %: the starting value, not sent
  progress(1ull << 20, 200ull << 20);  // 0.5 %: still 0
  progress(2ull << 20, 200ull << 20);  // 1 %
  progress(3ull << 20, 200ull << 20);  // 1.5 %: still 1
  progress(200ull << 20, 200ull << 20);
  const auto sent = events.events();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].second, R"({"pct":0.95,"msg":"Скачиваем обновление… 2 из 200 МБ"})");
  EXPECT_EQ(sent[1].second, R"({"pct":95.0,"msg":"Скачиваем обновление… 200 из 200 МБ"})");
}

}  // namespace
}  // namespace zelvik
