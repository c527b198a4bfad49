#include "engine/game/java/managed_java.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "base/text.hpp"
#include "base/utf8_path.hpp"
#include "engine/core/fs/folders.hpp"
#include "engine/game/java/java_home.hpp"
#include "platform/file_system.hpp"

namespace zelvik {

namespace fs = std::filesystem;

namespace {

std::string entry_name(const fs::path& path) { return lossy_path_utf8(path.filename()); }

bool is_folder(const fs::directory_entry& entry) {
  std::error_code error;
  return entry.is_directory(error);
}

}  // namespace

bool remove_entry_once(const fs::path& entry) {
  // A link is removed as a link, at the top and anywhere below.
  return !platform::remove_tree(entry);
}

fs::path managed_java_root() { return data_dir() / "java"; }

std::string managed_runtime_name(uint32_t major, const std::optional<std::string>& arch) {
  return arch ? fmt::format("{}-{}", major, *arch) : fmt::format("{}", major);
}

std::vector<PrefixedDir> list_prefixed_dirs(const fs::path& dir, std::string_view prefix) {
  std::vector<PrefixedDir> found;
  std::error_code error;
  fs::directory_iterator entries(dir, error);
  if (error) return found;
  for (const auto& entry : entries) {
    if (!entry_name(entry.path()).starts_with(prefix) || !is_folder(entry)) continue;
    const auto written = platform::last_write_time(entry.path());
    if (!written) continue;
    found.push_back({*written, entry.path()});
  }
  return found;
}

std::optional<fs::path> find_managed_java(std::string_view name) {
  const fs::path root = managed_java_root();
  std::vector<fs::path> candidates{root / utf8_path(name)};
  auto beside = list_prefixed_dirs(root, fmt::format("{}~", name));
  std::stable_sort(beside.begin(), beside.end(),
                   [](const PrefixedDir& a, const PrefixedDir& b) { return a.written > b.written; });
  for (auto& dir : beside) candidates.push_back(std::move(dir.path));
  for (const auto& candidate : candidates) {
    if (is_valid_java_home(candidate)) return candidate;
  }
  return std::nullopt;
}

void clean_java_leftovers(const fs::path& java_root, std::string_view name, const RemoveFolderFn& remove) {
  std::error_code error;
  fs::directory_iterator entries(java_root, error);
  if (error) return;
  const std::string fresh = fmt::format(".{}-new", name);
  const std::string trash = fmt::format(".{}-trash", name);
  const std::string beside = fmt::format("{}~", name);
  std::vector<fs::path> doomed;
  for (const auto& entry : entries) {
    const std::string entry_text = entry_name(entry.path());
    if (entry_text.starts_with(fresh) || entry_text.starts_with(trash)) {
      doomed.push_back(entry.path());
    } else if ((entry_text == name || entry_text.starts_with(beside)) && is_folder(entry) &&
               !is_valid_java_home(entry.path())) {
      doomed.push_back(entry.path());
    }
  }
  for (const auto& path : doomed) remove(path);
}

std::optional<ManagedRuntime> managed_java_dir(const fs::path& java_path) {
  const fs::path root = managed_java_root();
  auto at = java_path.begin();
  for (const auto& part : root) {
    if (at == java_path.end() || *at != part) return std::nullopt;
    ++at;
  }
  if (at == java_path.end()) return std::nullopt;
  const std::string entry = path_utf8(*at);
  if (entry.empty() || entry == "." || entry == ".." || !is_valid_utf8(entry)) return std::nullopt;

  std::string_view stem(entry);
  stem = stem.substr(0, stem.find('~'));
  std::optional<std::string> arch;
  if (stem.ends_with("-x64")) {
    stem.remove_suffix(4);
    arch = "x64";
  }
  if (stem.starts_with('+')) stem.remove_prefix(1);
  const auto major = parse_decimal_u32(stem);
  if (!major || (*major != 8 && *major != 17 && *major != 21 && *major != 25)) return std::nullopt;
  return ManagedRuntime{root / utf8_path(entry), *major, arch};
}

fs::path runtime_hold_file(const fs::path& folder) {
  auto file = folder;
  file += ".zelvik-in-use";
  return file;
}

}  // namespace zelvik
