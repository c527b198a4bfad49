#include "engine/game/java/lift_nested_home.hpp"

#include <string>
#include <system_error>
#include <vector>

#include "base/text.hpp"
#include "base/utf8_path.hpp"
#include "engine/core/fs/io_error.hpp"
#include "engine/game/java/java_home.hpp"

namespace zelvik {

namespace fs = std::filesystem;

std::string java_install_io_error(const fs::path& path, const std::error_code& error) {
  return io_error_text("Установка Java", path, error);
}

Status lift_nested_home(const fs::path& target, const RenameFn& rename, const SleepFn& sleep) {
  if (is_valid_java_home(target)) return {};
  std::error_code error;
  fs::directory_iterator entries(target, error);
  if (error) return fail(java_install_io_error(target, error));
  std::vector<fs::directory_entry> inside;
  for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    inside.push_back(*it);
  }
  std::error_code kind_error;
  if (inside.size() != 1 || !inside[0].is_directory(kind_error) || !is_valid_java_home(inside[0].path())) {
    return {};
  }

  const fs::path inner = inside[0].path();
  std::string name = path_utf8(target.filename());
  if (name.empty() || !is_valid_utf8(name)) name = "java";
  const fs::path lift = target.parent_path() / utf8_path(name + "-lift");
  fs::remove_all(lift, error);

  if (const auto moved = rename_retrying(inner, lift, rename, sleep)) {
    return fail(java_install_io_error(lift, moved));
  }
  fs::remove_all(target, error);
  if (error) return fail(java_install_io_error(target, error));
  if (const auto moved = rename_retrying(lift, target, rename, sleep)) {
    return fail(java_install_io_error(target, moved));
  }
  return {};
}

}  // namespace zelvik
