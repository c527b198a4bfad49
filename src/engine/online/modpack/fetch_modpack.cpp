/*
 * Gets the server build in at most two requests: the signed-in reply counts only when it names a
 * game version, otherwise the public request decides. Both requests watch the launch's cancel
 * flag.
 */
#include "engine/online/modpack/fetch_modpack.hpp"

#include <optional>

#include "engine/core/runtime/launch_progress.hpp"
#include "engine/core/runtime/process_state.hpp"
#include "engine/online/account/account_client.hpp"

namespace zelvik {

namespace {

constexpr std::string_view kModpackPath = "/zelvik/modpack";

bool names_game_version(const nlohmann::json& reply) {
  if (!reply.is_object()) return false;
  const auto it = reply.find("minecraft");
  return it != reply.end() && it->is_string();
}

}  // namespace

Result<nlohmann::json> fetch_modpack() {
  // Fetched for a launch or a file check: their cancel stops it.
  const std::atomic<bool>* cancel = &launch_cancel_flag;
  if (auto own = account_request_authed(kModpackPath, nlohmann::json::object(), cancel);
      own && names_game_version(*own)) {
    return std::move(*own);
  }
  // A cancelled first request looks like any other failure here; without this test the public
  // request would follow it.
  if (auto going_on = check_launch_cancelled(); !going_on) return fail(going_on.error());
  auto shared = account_request("GET", kModpackPath, std::nullopt, cancel);
  // Tested before the result, so a cancel is reported as a cancel even when a reply or another
  // error came back.
  if (auto going_on = check_launch_cancelled(); !going_on) return fail(going_on.error());
  if (!shared) return fail(std::move(shared.error().text));
  return std::move(*shared);
}

}  // namespace zelvik
