#include "engine/game/install/log_config.hpp"

#include <optional>
#include <string>

#include "engine/core/download/download.hpp"
#include "engine/core/fs/safe_path.hpp"
#include "engine/core/runtime/process_state.hpp"
#include "platform/file_system.hpp"

namespace zelvik {

namespace fs = std::filesystem;

namespace {

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

void install_log_config(const fs::path& game_dir, const VersionJson& vanilla, MergedVersion& merged) {
  // Every description that publishes a client log configuration gets it,
  // from 1.12 on too: for 1.12 to 1.16.5 the vendor's configuration is what
  // closes the message lookups of their log library (a chat line could
  // otherwise make the game load code from anywhere).
  const nlohmann::json& client = json_member(json_member(vanilla, "logging"), "client");
  const nlohmann::json& file = json_member(client, "file");
  auto id = json_text(file, "id");
  auto url = json_text(file, "url");
  if (!id || !url) return;

  auto name = safe_file_name(*id);
  if (!name) return;
  auto target = safe_child_path(game_dir / "assets" / "log_configs", *name);
  if (!target) return;

  if (!platform::entry_status(*target)) {
    std::optional<Checksum> checksum;
    if (auto sha1 = json_text(file, "sha1")) checksum = Checksum{ChecksumKind::Sha1, *sha1};
    if (!download_to(*url, *target, checksum, json_non_negative(json_member(file, "size")), {},
                     &launch_cancel_flag))
      return;
  }

  const std::string pattern = json_text(client, "argument").value_or(std::string(kDefaultLog4jArgument));
  if (merged.is_object()) merged[kLog4jArgKey] = replace_all(pattern, "${path}", target->string());
}

}  // namespace zelvik
