#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace zelvik {

// Appended to an error text when the failure looks like a locked file.
inline constexpr std::string_view kBusyHint =
    " (файл занят или заблокирован — закрой игру и добавь папку лаунчера в исключения "
    "антивируса)";

// "{system message} (os error {code})".
std::string system_error_text(const std::error_code& error);

// Permission refused, a busy or running file, or a folder that is not empty:
// the failures that a later attempt may not meet again.
bool is_busy_error(const std::error_code& error);

// The path with the user's home folder shortened to "~" wherever it occurs.
std::string display_path(std::string_view path_text);

// "{action}: {system text} — {shortened path}{busy hint}".
std::string io_error_text(std::string_view action, const std::filesystem::path& path,
                          const std::error_code& error);

// A path as UTF-8 text; bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace zelvik
