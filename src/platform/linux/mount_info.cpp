#include "platform/filesystem_type.hpp"

#include <vector>

// The mount table's text is read the same way wherever it comes from.
namespace zelvik::platform {

namespace {

std::vector<std::string_view> split_spaces(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (start < line.size()) {
    size_t end = line.find(' ', start);
    if (end == std::string_view::npos) end = line.size();
    if (end > start) fields.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return fields;
}

// Mount points escape space, tab, line feed and backslash as three octal digits.
std::string unescape_octal(std::string_view field) {
  auto octal = [&](size_t k) { return k < field.size() && field[k] >= '0' && field[k] <= '7'; };
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      out.push_back(
          static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

// How many leading components of `path` the mount point covers, or -1 when it
// is not a leading run of them.
int covered_components(const std::filesystem::path& mount_point, const std::filesystem::path& path) {
  int count = 0;
  auto p = path.begin();
  for (const auto& part : mount_point) {
    if (part.empty()) continue;  // a trailing separator
    if (p == path.end() || *p != part) return -1;
    ++p;
    ++count;
  }
  return count;
}

}  // namespace

std::optional<std::string> mount_type_in(std::string_view mountinfo, const std::filesystem::path& path) {
  std::optional<std::string> best_type;
  int best = -1;
  size_t start = 0;
  while (start < mountinfo.size()) {
    size_t end = mountinfo.find('\n', start);
    if (end == std::string_view::npos) end = mountinfo.size();
    auto fields = split_spaces(mountinfo.substr(start, end - start));
    start = end + 1;
    // id parent major:minor root mount-point options [optional…] - type source super-options
    size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    if (fields.size() < 5 || dash + 1 >= fields.size()) continue;
    int covered = covered_components(unescape_octal(fields[4]), path);
    if (covered >= 0 && covered >= best) {
      best = covered;
      best_type = std::string(fields[dash + 1]);
    }
  }
  return best_type;
}

}  // namespace zelvik::platform
