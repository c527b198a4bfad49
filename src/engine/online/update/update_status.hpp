#pragma once
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/target_platform.hpp"

namespace zelvik {

// A release of the launcher as the site describes it.
struct ServerInfo {
  std::string version = {};
  std::string download_url = {};
  std::string sha256 = {};
  std::optional<uint64_t> size = {};
  std::string signature = {};
  bool mandatory = false;
  std::string notes = {};

  bool operator==(const ServerInfo&) const = default;
};

// What the page is told after an update check.
struct UpdateStatus {
  std::string status = {};  // "skipped", "offline", "latest" or "available"
  std::string download_page = {};
  std::string current = {};
  std::optional<std::string> latest = {};
  bool mandatory = false;
  std::string notes = {};
  std::string error = {};

  bool operator==(const UpdateStatus&) const = default;
};

// The processor word of the update channel; the launcher is built for 64-bit x86 only.
inline constexpr std::string_view kUpdateArch = "x86_64";
inline constexpr std::string_view kUpdateChannel = "stable";
inline constexpr std::string_view kUpdateCheckPath = "/api/launcher/check_version";
inline constexpr std::string_view kDownloadPagePath = "/download/launcher";

// "linux-x86_64" here: which build of the launcher a release is for.
std::string update_platform_label(const Platform& platform = host_platform());

// The given status with the download page, the running version as `current`
// and everything else empty.
UpdateStatus new_update_status(std::string_view status);

// The page's form: status, downloadPage, current, latest, mandatory, notes, error.
nlohmann::ordered_json update_status_json(const UpdateStatus& status);

// The release the last successful check found, for the installation to take.
// The lock is held only for one store, clear or copy.
class PendingUpdateSlot {
 public:
  void set(ServerInfo release);
  void clear();
  std::optional<ServerInfo> get() const;

 private:
  mutable std::mutex mutex_;
  std::optional<ServerInfo> release_ = {};
};

// The process's slot; empty at start, never saved.
PendingUpdateSlot& pending_update();

}  // namespace zelvik
