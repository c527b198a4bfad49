#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelvik {

// The class path under construction: (key, file) pairs with unique keys, where
// the key names a library independent of its version, so that a loader's newer
// library takes the place of the game's older one.
using ClassPathStore = std::vector<std::pair<std::string, std::filesystem::path>>;

// The version-independent key of a repository path: the group path and the
// artifact, plus the classifier part of the file name.
std::string classpath_key(std::string_view path);

// Adds a library by its repository path; a library with the same key keeps its
// position and takes the new file.
void put_classpath_entry(ClassPathStore& store, std::string_view path, const std::filesystem::path& file);

// The class path: the files in store order.
std::vector<std::filesystem::path> classpath_files(const ClassPathStore& store);

}  // namespace zelvik
