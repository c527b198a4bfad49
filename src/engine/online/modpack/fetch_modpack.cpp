#include "engine/online/modpack/fetch_modpack.hpp"

#include <optional>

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
  if (auto own = account_request_authed(kModpackPath, nlohmann::json::object());
      own && names_game_version(*own)) {
    return std::move(*own);
  }
  auto shared = account_request("GET", kModpackPath, std::nullopt);
  if (!shared) return fail(std::move(shared.error().text));
  return std::move(*shared);
}

}  // namespace zelvik
