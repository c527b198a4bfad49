/*
 * Renames an entry to the first free name formed from its own name and a mark, giving up with
 * file_exists after 100 taken names. A failed rename ends the search with its own error.
 */
#include "engine/core/fs/set_aside.hpp"

#include <fmt/format.h>

#include "base/utf8_path.hpp"
#include "platform/file_system.hpp"

namespace zelvik {

std::expected<std::filesystem::path, std::error_code> set_aside(const std::filesystem::path& entry,
                                                                std::string_view mark,
                                                                const RenameFn& rename) {
  constexpr int kMaxCopies = 100;
  for (int n = 1; n <= kMaxCopies; ++n) {
    auto aside = entry;
    // For state.json and .unreadable the first try is state.json.unreadable, the second
    // state.json.unreadable-2.
    aside += utf8_path(n == 1 ? std::string(mark) : fmt::format("{}-{}", mark, n));
    // A rename may replace what is at the new name, so taken names are passed over.
    if (platform::entry_status(aside, false)) continue;
    if (auto error = rename(entry, aside)) return std::unexpected(error);
    return aside;
  }
  return std::unexpected(std::make_error_code(std::errc::file_exists));
}

std::expected<std::filesystem::path, std::error_code> set_aside_unreadable(const std::filesystem::path& file,
                                                                           const RenameFn& rename) {
  return set_aside(file, ".unreadable", rename);
}

}  // namespace zelvik
