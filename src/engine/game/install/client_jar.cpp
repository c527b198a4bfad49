/*
 * Works out where a version's client jar belongs and fetches it there from the address in the
 * description's downloads, returning the path only once the download call has succeeded.
 */
#include "engine/game/install/client_jar.hpp"

#include <fmt/format.h>

#include "base/utf8_path.hpp"
#include "engine/core/download/object_store.hpp"
#include "engine/core/runtime/process_state.hpp"

namespace zelvik {

namespace fs = std::filesystem;

fs::path client_jar_path(const fs::path& game_dir, std::string_view id) {
  return game_dir / "versions" / utf8_path(id) / utf8_path(fmt::format("{}.jar", id));
}

Result<fs::path> ensure_client_jar(const fs::path& game_dir, std::string_view id,
                                   const VersionJson& version) {
  const nlohmann::json& client = json_member(json_member(version, "downloads"), "client");
  auto url = json_text(client, "url");
  if (!url) return fail(fmt::format("В описании версии {} нет ссылки на клиент", id));
  fs::path target = client_jar_path(game_dir, id);
  // The SHA-1 and size may be absent, so only the address is required. Passing launch_cancel_flag
  // ties this download to the launch's cancellation.
  auto placed = download_shared(*url, target, json_text(client, "sha1"),
                                json_non_negative(json_member(client, "size")), &launch_cancel_flag);
  if (!placed) return std::unexpected(placed.error());
  return target;
}

}  // namespace zelvik
