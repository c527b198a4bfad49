#pragma once
#include <filesystem>

namespace zelvik::test {

// Sets the last-write time of a file or a folder. std::filesystem's own
// setter cannot open a folder on Windows (MinGW's runtime sets times through
// _wutime, which opens files only); there the handle is opened for its
// attributes with backup semantics, which folders need.
void set_write_time(const std::filesystem::path& path, std::filesystem::file_time_type when);

}  // namespace zelvik::test
