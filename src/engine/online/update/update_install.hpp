#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "engine/core/download/download.hpp"
#include "engine/core/runtime/event_sink.hpp"
#include "engine/online/update/replace_launcher.hpp"

namespace zelvik {

// The largest launcher file a release may announce (300 MiB).
inline constexpr uint64_t kMaxUpdateSize = 300ull * 1024 * 1024;

inline constexpr std::string_view kCheckFirstText = "Сначала нужно проверить обновления.";
inline constexpr std::string_view kAlreadyInstallingText = "Обновление уже устанавливается.";
// The installation's failure while a game runs, from this launcher or another.
inline constexpr std::string_view kCloseGameBeforeUpdateText = "идёт игра — закройте её и попробуйте снова";

// Set while an installation runs; cleared when one fails or throws (after a
// success the process ends).
extern std::atomic<bool> update_installing_flag;

// What an installation draws on; tests pass their own.
struct InstallUpdateSeams {
  std::string_view public_key = {};
  std::string_view signing_label = {};
  std::string_view site_base = {};
  std::function<std::filesystem::path()> temp_dir = {};
  // download_to's shape: fetches the release into its file and checks it.
  std::function<Status(const std::string& url, const std::filesystem::path& target,
                       const std::optional<Checksum>& checksum, std::optional<uint64_t> size,
                       DownloadProgressFn progress, const std::atomic<bool>* cancel, RetryWaitFn retry_wait)>
      download = {};
  RetryWaitFn retry_wait = {};
  ReplaceSeams replace = {};

  static InstallUpdateSeams real();
};

// The payload of "update-progress": {"pct":…,"msg":…}.
std::string update_progress_json(float pct, std::string_view msg);

// Sends "update-progress" to the page; never fails.
void emit_update_progress(EventSink& app, float pct, std::string_view msg);

// The download's progress callback: from 0 to 95 % of the bar, one event per
// whole percent that changes, with the sizes in MiB. Safe to call from any thread.
DownloadProgressFn update_download_progress(EventSink& app);

// Installs the release pending_update holds: checks its digest, size and
// signature, downloads it with size and SHA-256 checks into its own subfolder
// of the private update folder, checks the file once more through the one
// handle the replacement copies from, replaces the running executable, starts
// the new launcher (raising quitting_flag), then asks the application to end
// with code 0 through `request_exit`. A launcher that is closing
// (quitting_flag raised by its end) cancels the download and replaces
// nothing, or rolls a replacement under way back (replace_launcher). The
// replacement waits for no one: while another holder has the game folder's
// claim it fails with kGameFolderBusyText, and while a game runs in the
// folder (whichever launcher started it) with kCloseGameBeforeUpdateText.
// Any failure leaves the installed launcher in place (or moves it back) and
// the release pending, so the player can try again.
Status install_update(EventSink& app, const std::function<void(int exit_code)>& request_exit,
                      const InstallUpdateSeams& seams = InstallUpdateSeams::real());

}  // namespace zelvik
