#include "engine/online/update/update_install.hpp"

#include <fmt/format.h>

#include <cmath>
#include <memory>
#include <optional>

#include "base/text.hpp"
#include "base/utf8_path.hpp"
#include "base/version.hpp"
#include "engine/core/download/verify_file.hpp"
#include "engine/core/fs/folders.hpp"
#include "engine/core/fs/io_error.hpp"
#include "engine/core/net/endpoints.hpp"
#include "engine/core/runtime/game_folder_claim.hpp"
#include "engine/core/runtime/game_holds.hpp"
#include "engine/core/runtime/launch_progress.hpp"
#include "engine/core/runtime/process_state.hpp"
#include "engine/core/runtime/running_games.hpp"
#include "engine/online/log/updater_log.hpp"
#include "engine/online/update/update_key.hpp"
#include "engine/online/update/update_paths.hpp"
#include "engine/online/update/update_signature.hpp"
#include "engine/online/update/update_status.hpp"
#include "engine/online/update/update_url.hpp"
#include "platform/file_system.hpp"

namespace zelvik {

namespace fs = std::filesystem;

std::atomic<bool> update_installing_flag{false};

namespace {

bool is_hex_digest(std::string_view digest) {
  if (digest.size() != 64) return false;
  for (char c : digest) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// A folder name that names no folder of its own ("", "." or "..") would make
// the recursive delete below remove the whole download folder or its parent.
bool names_own_folder(std::string_view name) { return !name.empty() && name != "." && name != ".."; }

std::string private_folder_text(const fs::path& folder, const platform::PrivateFolderError& error) {
  switch (error.kind) {
    case platform::PrivateFolderFailure::Link:
      return fmt::format("папка обновления {} оказалась ссылкой — установка отменена", path_text(folder));
    case platform::PrivateFolderFailure::NotAFolder:
      return fmt::format("на месте папки обновления {} лежит не папка — установка отменена", path_text(folder));
    case platform::PrivateFolderFailure::ForeignOwner:
      return fmt::format("папка обновления {} принадлежит другому пользователю — установка отменена",
                         path_text(folder));
    case platform::PrivateFolderFailure::System:
      break;
  }
  return fmt::format("временная папка {}: {}", path_text(folder), system_error_text(error.code));
}

// The release's download folder, made anew inside the update folder. Both are
// the player's own and closed to everyone else, so nobody can put another
// file in place of the download once it has been checked.
Status fresh_folder(const fs::path& base, const fs::path& folder) {
  std::error_code error = platform::create_folders(base.parent_path());
  if (error) return fail(fmt::format("временная папка {}: {}", path_text(base), system_error_text(error)));
  if (auto made = platform::make_private_folder(base); !made) return fail(private_folder_text(base, made.error()));
  if (auto removed = platform::remove_tree(folder)) {
    return fail(fmt::format("временная папка {}: {}", path_text(folder), system_error_text(removed)));
  }
  if (auto made = platform::make_private_folder(folder); !made) {
    return fail(private_folder_text(folder, made.error()));
  }
  return {};
}

// The downloaded file opened once, no link followed; what is checked here is
// what the replacement copies, whatever happens to the name meanwhile.
Result<platform::FileHandle> open_checked_download(const fs::path& target, const std::string& digest,
                                                   std::optional<uint64_t> size) {
  auto file = platform::FileHandle::open_read(target, false);
  if (!file) return fail(fmt::format("{}: {}", path_text(target), system_error_text(file.error())));
  const auto status = file->status();
  if (!status) return fail(fmt::format("{}: {}", path_text(target), system_error_text(status.error())));
  if (status->kind != platform::EntryKind::File || !status->owned_by_me) {
    return fail(fmt::format("{}: скачанный файл подменён — установка отменена", path_text(target)));
  }
  if (size && status->size != *size) {
    return fail(fmt::format("{}: размер {} вместо {}", path_text(target), status->size, *size));
  }
  RunningDigest sha256(ChecksumKind::Sha256);
  if (auto error = feed_handle(sha256, *file, kVerifyReadSize)) {
    return fail(fmt::format("{}: {}", path_text(target), system_error_text(error)));
  }
  if (sha256.finish() != digest) return fail(fmt::format("{}: контрольная сумма не сошлась", path_text(target)));
  return std::move(*file);
}

// Lowers update_installing_flag however an installation leaves, an exception
// included, except after a success: the process ends then.
class InstallingFlagReset {
 public:
  InstallingFlagReset() = default;
  InstallingFlagReset(const InstallingFlagReset&) = delete;
  InstallingFlagReset& operator=(const InstallingFlagReset&) = delete;
  ~InstallingFlagReset() {
    if (!kept_) update_installing_flag = false;
  }
  void keep_raised() { kept_ = true; }

 private:
  bool kept_ = false;
};

// A game of this launcher, or one that any launcher started in the game
// folder.
bool game_running(const fs::path& game_folder = game_dir()) {
  return !list_running_games().empty() || game_runs_in(game_folder);
}

// Steps 4 on: every failure here is logged and wrapped by the caller. The
// replacement holds the game folder's claim (`claim`, kept by the caller
// until the exit is asked for).
Status install(const ServerInfo& release, EventSink& app, const InstallUpdateSeams& seams,
               std::optional<GameFolderClaim>& claim) {
  const auto digest = ascii_lower(trim_unicode(release.sha256));
  if (!is_hex_digest(digest)) return fail("сервер не прислал SHA-256 файла");
  if (release.size && (*release.size == 0 || *release.size > kMaxUpdateSize)) {
    return fail("сервер прислал странный размер файла");
  }
  if (auto verified = verify_update_signature(release, seams.public_key, seams.signing_label); !verified) {
    return verified;
  }
  updater_log("подпись проверена");
  const auto url = check_update_url(release.download_url, seams.site_base);
  if (!url) return fail(url.error());

  const auto name = file_safe_version(release.version);
  if (!names_own_folder(name)) {
    return fail(fmt::format("сервер прислал некорректную версию «{}»", release.version));
  }
  // A running game would refuse the replacement after the whole download:
  // asked before it too (and again, under the claim, after it).
  if (game_running()) return fail(std::string(kCloseGameBeforeUpdateText));
  const auto base = seams.temp_dir();
  const auto folder = base / utf8_path(name);
  if (auto made = fresh_folder(base, folder); !made) return made;
  const auto target = folder / utf8_path(kUpdateDownloadName);

  emit_update_progress(app, 0, fmt::format("Скачиваем версию {}…", release.version));
  updater_log(fmt::format("скачивание {} → {}", *url, path_text(target)));
  if (auto fetched = seams.download(*url, target, Checksum{ChecksumKind::Sha256, digest}, release.size,
                                    update_download_progress(app), seams.replace.quitting, seams.retry_wait);
      !fetched) {
    return fetched;
  }
  auto downloaded = open_checked_download(target, digest, release.size);
  if (!downloaded) return fail(downloaded.error());
  updater_log("файл скачан, SHA-256 и размер совпали");
  emit_update_progress(app, 97, "Устанавливаем обновление…");
  // The replacement ends this launcher: never while a launch, a file check or
  // a move works in the game folder, nor while a game runs, here or in
  // another launcher. Claimed first: games start only under the claim, so
  // none can begin between the look and the replacement.
  auto taken = GameFolderClaim::take_current();
  if (!taken) return fail(taken.error());
  if (!*taken) return fail(std::string(kGameFolderBusyText));
  if (game_running((*taken)->folder())) return fail(std::string(kCloseGameBeforeUpdateText));
  claim.emplace(std::move(**taken));
  return replace_launcher(*downloaded, release.version, seams.replace);
}

}  // namespace

InstallUpdateSeams InstallUpdateSeams::real() {
  return {.public_key = update_public_key,
          .signing_label = update_signing_label,
          .site_base = kSiteBaseUrl,
          .temp_dir = update_temp_dir,
          .download = download_to,
          .retry_wait = real_retry_wait,
          .replace = ReplaceSeams::real()};
}

std::string update_progress_json(float pct, std::string_view msg) {
  std::string json = "{";
  write_progress_pct(json, pct, false);
  json += ",\"msg\":";
  json += nlohmann::json(std::string(msg)).dump();
  json += "}";
  return json;
}

void emit_update_progress(EventSink& app, float pct, std::string_view msg) {
  try {
    app.emit("update-progress", update_progress_json(pct, msg));
  } catch (...) {
    // The page may be gone already; the installation goes on regardless.
  }
}

DownloadProgressFn update_download_progress(EventSink& app) {
  auto last = std::make_shared<std::atomic<int>>(0);
  return [&app, last](uint64_t received, std::optional<uint64_t> total) {
    if (!total || *total == 0) return;
    const auto percent = static_cast<int>(std::min(100.0, std::floor(static_cast<double>(received) * 100.0 /
                                                                      static_cast<double>(*total))));
    if (last->exchange(percent) == percent) return;
    emit_update_progress(app, static_cast<float>(percent * 0.95),
                         fmt::format("Скачиваем обновление… {} из {} МБ", received >> 20, *total >> 20));
  };
}

Status install_update(EventSink& app, const std::function<void(int)>& request_exit, const InstallUpdateSeams& seams) {
  const auto release = pending_update().get();
  if (!release) return fail(std::string(kCheckFirstText));
  if (update_installing_flag.exchange(true)) return fail(std::string(kAlreadyInstallingText));
  InstallingFlagReset installing;

  updater_log(fmt::format("установка {} → {}", kLauncherVersion, release->version));
  std::optional<GameFolderClaim> claim;
  if (auto installed = install(*release, app, seams, claim); !installed) {
    updater_log(fmt::format("ОШИБКА установки: {}", installed.error()));
    return fail(fmt::format("Не удалось обновить лаунчер: {}", installed.error()));
  }
  updater_log("новая версия запущена, старый процесс завершается");
  emit_update_progress(app, 100, "Перезапуск…");
  if (request_exit) request_exit(0);
  installing.keep_raised();
  return {};
}

}  // namespace zelvik
