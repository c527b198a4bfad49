#include "engine/game/java/lift_nested_home.hpp"

#include <string>
#include <system_error>
#include <vector>

#include "base/text.hpp"
#include "base/utf8_path.hpp"
#include "engine/core/fs/io_error.hpp"
#include "engine/game/java/java_home.hpp"
#include "platform/file_system.hpp"

namespace zelvik {

namespace fs = std::filesystem;

std::string java_install_io_error(const fs::path& path, const std::error_code& error) {
  return io_error_text("Установка Java", path, error);
}

Status lift_nested_home(const fs::path& target, const RenameFn& rename, const SleepFn& sleep) {
  if (is_valid_java_home(target)) return {};
  const auto inside = platform::list_folder(target);
  if (!inside) return fail(java_install_io_error(target, inside.error()));
  // Only a real folder is lifted: a link inside leads elsewhere.
  if (inside->size() != 1 || inside->front().kind != platform::EntryKind::Folder ||
      !is_valid_java_home(target / inside->front().name)) {
    return {};
  }

  const fs::path inner = target / inside->front().name;
  std::string name = path_utf8(target.filename());
  if (name.empty() || !is_valid_utf8(name)) name = "java";
  const fs::path lift = target.parent_path() / utf8_path(name + "-lift");
  platform::remove_tree(lift);

  if (const auto moved = rename_retrying(inner, lift, rename, sleep)) {
    return fail(java_install_io_error(lift, moved));
  }
  if (const auto error = platform::remove_tree(target)) return fail(java_install_io_error(target, error));
  if (const auto moved = rename_retrying(lift, target, rename, sleep)) {
    return fail(java_install_io_error(target, moved));
  }
  return {};
}

}  // namespace zelvik
