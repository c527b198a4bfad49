#include "engine/online/update/update_install.hpp"

#include <fmt/format.h>

#include <cmath>
#include <memory>
#include <optional>

#include "base/text.hpp"
#include "base/version.hpp"
#include "engine/core/fs/io_error.hpp"
#include "engine/core/net/endpoints.hpp"
#include "engine/core/runtime/game_folder_claim.hpp"
#include "engine/core/runtime/launch_progress.hpp"
#include "engine/core/runtime/process_state.hpp"
#include "engine/online/log/updater_log.hpp"
#include "engine/online/update/update_key.hpp"
#include "engine/online/update/update_paths.hpp"
#include "engine/online/update/update_signature.hpp"
#include "engine/online/update/update_status.hpp"
#include "engine/online/update/update_url.hpp"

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

Status fresh_folder(const fs::path& folder) {
  std::error_code error;
  fs::remove_all(folder, error);
  error.clear();
  fs::create_directories(folder, error);
  if (error) return fail(fmt::format("временная папка {}: {}", path_text(folder), system_error_text(error)));
  return {};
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
  const auto folder = seams.temp_dir() / name;
  if (auto made = fresh_folder(folder); !made) return made;
  const auto target = folder / kUpdateDownloadName;

  emit_update_progress(app, 0, fmt::format("Скачиваем версию {}…", release.version));
  updater_log(fmt::format("скачивание {} → {}", *url, path_text(target)));
  if (auto fetched = download_to(*url, target, Checksum{ChecksumKind::Sha256, digest}, release.size,
                                 update_download_progress(app), nullptr, seams.retry_wait);
      !fetched) {
    return fetched;
  }
  updater_log("файл скачан, SHA-256 и размер совпали");
  emit_update_progress(app, 97, "Устанавливаем обновление…");
  // The replacement ends this launcher: never while a launch, a file check or
  // a move works in the game folder, here or in another launcher.
  auto taken = GameFolderClaim::take_current();
  if (!taken) return fail(taken.error());
  if (!*taken) return fail(std::string(kGameFolderBusyText));
  claim.emplace(std::move(**taken));
  return replace_launcher(target, release.version, seams.replace);
}

}  // namespace

InstallUpdateSeams InstallUpdateSeams::real() {
  return {.public_key = update_public_key,
          .signing_label = update_signing_label,
          .site_base = kSiteBaseUrl,
          .temp_dir = update_temp_dir,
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
  quitting_flag = true;
  if (request_exit) request_exit(0);
  installing.keep_raised();
  return {};
}

}  // namespace zelvik
