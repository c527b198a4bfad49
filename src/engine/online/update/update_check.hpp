#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

#include "engine/online/update/update_status.hpp"

namespace zelvik {

inline constexpr std::chrono::seconds kUpdateCheckTimeout{10};
inline constexpr uint64_t kUpdateCheckReplyLimit = 65536;
// Release notes reach the page cut to this many characters.
inline constexpr size_t kUpdateNotesChars = 2000;

// What the check asks outside itself; tests pass their own.
struct UpdateCheckSeams {
  // Whether the signed-in player is an administrator; any failure answers false.
  std::function<bool()> is_admin = {};

  static UpdateCheckSeams real();
};

// Asks the site whether a newer launcher is published and keeps the release it
// found in pending_update. Never fails: every failure is the status "offline"
// with its text, and the installed version carries on. Blocks for up to the
// 10-second limit; callers run it on a worker.
UpdateStatus check_for_update(const UpdateCheckSeams& seams = UpdateCheckSeams::real());

// "available" (the release kept) when the release is newer than the running
// version, "latest" (the slot cleared) when it is not, "offline" (the slot
// left alone) when its version does not parse.
UpdateStatus decide_update(const ServerInfo& release);

// Logs the failure and gives the "offline" status carrying it.
UpdateStatus offline_status(std::string_view text);

}  // namespace zelvik
