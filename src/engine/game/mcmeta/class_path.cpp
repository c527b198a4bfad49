/*
 * Builds a class path in which a later library replaces an earlier one that differs only in
 * version. Each added path is reduced to a key, the store is searched for that key, and the file
 * is either swapped in place or appended, so the order of first appearance is the final order.
 */
#include "engine/game/mcmeta/class_path.hpp"

#include <algorithm>

#include "base/split.hpp"

namespace zelvik {

// For example, "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.jar" gives
// "org/lwjgl/lwjgl-natives-linux", so a natives jar never displaces the main jar, whose key is
// "org/lwjgl/lwjgl".
std::string classpath_key(std::string_view path) {
  const auto parts = split_at_any(path, "/");
  // Too short to hold artifact, version and file name: the whole path is its own key.
  if (parts.size() < 3) return std::string(path);

  const std::string_view artifact = parts[parts.size() - 3];
  const std::string_view version = parts[parts.size() - 2];
  std::string_view name = parts.back();
  if (name.ends_with(".jar")) name.remove_suffix(4);
  // The head is the path up to and including the artifact folder.
  const size_t head_length = static_cast<size_t>(version.data() - path.data()) - 1;
  std::string key(path.substr(0, head_length));
  const std::string prefix = std::string(artifact) + "-" + std::string(version);
  if (name.starts_with(prefix)) key += name.substr(prefix.size());
  return key;
}

void put_classpath_entry(ClassPathStore& store, std::string_view path, const std::filesystem::path& file) {
  std::string key = classpath_key(path);
  auto existing = std::ranges::find(store, key, &ClassPathStore::value_type::first);
  if (existing != store.end()) {
    existing->second = file;
  } else {
    store.emplace_back(std::move(key), file);
  }
}

std::vector<std::filesystem::path> classpath_files(const ClassPathStore& store) {
  std::vector<std::filesystem::path> files;
  files.reserve(store.size());
  for (const auto& [key, file] : store) files.push_back(file);
  return files;
}

}  // namespace zelvik
