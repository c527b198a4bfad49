/*
 * Walks the usable objects of an asset index and copies each from its hash-named file under
 * assets/objects to its own name under assets/virtual. Nothing is downloaded here, so the object
 * files have to be in place first. A missing object is only counted, while a bad name or a failed
 * copy ends the run at once.
 */
#include "engine/game/install/legacy_assets.hpp"

#include <fmt/format.h>

#include "base/utf8_path.hpp"
#include "engine/core/fs/file_copy.hpp"
#include "engine/core/fs/io_error.hpp"
#include "engine/core/fs/safe_path.hpp"
#include "engine/game/install/assets.hpp"
#include "platform/file_system.hpp"

namespace zelvik {

namespace fs = std::filesystem;

Result<fs::path> layout_legacy_assets(const fs::path& game_dir, const nlohmann::json& index,
                                      std::string_view index_id) {
  auto name = safe_file_name(index_id);
  if (!name) return std::unexpected(name.error());
  const fs::path folder = game_dir / "assets" / "virtual" / utf8_path(*name);
  const fs::path objects_dir = game_dir / "assets" / "objects";

  size_t missing = 0;
  size_t copied = 0;
  for (const auto& object : read_asset_objects(index)) {
    auto target = safe_join(folder, object.name);
    if (!target) return std::unexpected(target.error());
    if (const auto present = platform::entry_status(*target)) {
      // Without a listed size, whatever is present is kept. With a listed size of 120, a file of
      // 80 falls through and is copied again.
      if (!object.size || present->size == *object.size) continue;
    }
    auto source = asset_object_path(objects_dir, object.hash);
    if (!source) return std::unexpected(source.error());
    if (!platform::entry_status(*source)) {
      ++missing;
      continue;
    }
    const fs::path parent = target->parent_path();
    std::error_code error = platform::create_folders(parent);
    if (error)
      return fail(fmt::format("Не удалось создать {}: {}", path_text(parent), system_error_text(error)));
    error = copy_file_in_pieces(*source, *target);
    if (error)
      return fail(fmt::format("Не удалось разложить ассет {}: {}", object.name, system_error_text(error)));
    ++copied;
  }
  // Gaps are tolerated: with one object copied and nine missing, the folder is still returned. A
  // folder that already exists also prevents the error.
  if (missing > 0 && copied == 0 && !platform::entry_status(folder)) {
    return fail(fmt::format(
        "Ассеты старой версии не скачались ({} файлов). Проверь интернет и нажми «Починить сборку».",
        missing));
  }
  return folder;
}

}  // namespace zelvik
