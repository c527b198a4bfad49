#include "engine/game/java/where_java.hpp"

#include <system_error>

#include "base/split.hpp"
#include "base/target_platform.hpp"
#include "base/utf8_path.hpp"
#include "platform/environment_variable.hpp"

namespace zelvik {

namespace fs = std::filesystem;

namespace {

bool is_executable_file(const fs::path& file) {
  std::error_code error;
  const auto status = fs::status(file, error);
  if (error || !fs::is_regular_file(status)) return false;
  constexpr auto any_exec = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  return (status.permissions() & any_exec) != fs::perms::none;
}

}  // namespace

std::vector<fs::path> where_java(const std::optional<std::string>& search_path, const JavaLayout& layout) {
  std::string value;
  if (search_path) {
    value = *search_path;
  } else if (auto current = platform::environment_variable("PATH")) {
    value = std::move(*current);
  }
  const fs::path program = utf8_path(layout.java_exe).filename();
  std::vector<fs::path> found;
  if (value.empty()) return found;
  // PATH's entries are separated like the class path's (";" on Windows,
  // where a folder starts with a drive and its colon).
  for (const auto folder : split_at_any(value, host_platform().classpath_separator)) {
    if (folder.empty()) continue;
    fs::path candidate = utf8_path(folder) / program;
    if (is_executable_file(candidate)) found.push_back(std::move(candidate));
  }
  return found;
}

}  // namespace zelvik
