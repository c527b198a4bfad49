/*
 * Builds the answer shown after an update check and keeps the found release in memory until the
 * installation asks for it. The answer is filled as a plain struct and turned into JSON at the
 * end, while the release sits in one process-wide slot guarded by its own mutex.
 */
#include "engine/online/update/update_status.hpp"

#include <fmt/format.h>

#include "base/version.hpp"
#include "engine/core/net/endpoints.hpp"

namespace zelvik {

std::string update_platform_label(const Platform& platform) {
  return fmt::format("{}-{}", platform.os_name, kUpdateArch);
}

UpdateStatus new_update_status(std::string_view status) {
  return UpdateStatus{.status = std::string(status),
                      .download_page = fmt::format("{}{}", kSiteBaseUrl, kDownloadPagePath),
                      .current = std::string(kLauncherVersion)};
}

nlohmann::ordered_json update_status_json(const UpdateStatus& status) {
  nlohmann::ordered_json json;
  json["status"] = status.status;
  json["downloadPage"] = status.download_page;
  json["current"] = status.current;
  // An unknown latest version is written as null, so the key is there in either case.
  json["latest"] = status.latest ? nlohmann::ordered_json(*status.latest) : nlohmann::ordered_json(nullptr);
  json["mandatory"] = status.mandatory;
  json["notes"] = status.notes;
  json["error"] = status.error;
  return json;
}

void PendingUpdateSlot::set(ServerInfo release) {
  std::lock_guard lock(mutex_);
  release_ = std::move(release);
}

void PendingUpdateSlot::clear() {
  std::lock_guard lock(mutex_);
  release_.reset();
}

std::optional<ServerInfo> PendingUpdateSlot::get() const {
  std::lock_guard lock(mutex_);
  // The copy is made before the lock is released, so the caller's release cannot change under a
  // later set or clear.
  return release_;
}

PendingUpdateSlot& pending_update() {
  static PendingUpdateSlot slot;
  return slot;
}

}  // namespace zelvik
