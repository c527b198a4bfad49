#include "engine/core/fs/set_aside.hpp"

#include <fmt/format.h>

#include "base/utf8_path.hpp"

namespace zelvik {

std::expected<std::filesystem::path, std::error_code> set_aside_unreadable(const std::filesystem::path& file,
                                                                           const RenameFn& rename) {
  constexpr int kMaxCopies = 100;
  for (int n = 1; n <= kMaxCopies; ++n) {
    auto aside = file;
    aside += utf8_path(n == 1 ? std::string(".unreadable") : fmt::format(".unreadable-{}", n));
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(aside, ec);
    if (std::filesystem::exists(status)) continue;
    if (auto error = rename(file, aside)) return std::unexpected(error);
    return aside;
  }
  return std::unexpected(std::make_error_code(std::errc::file_exists));
}

}  // namespace zelvik
