#pragma once
#include <string>
#include <string_view>
#include <system_error>

namespace zelvik::platform::windows {

// UTF-8 to the UTF-16 that every wide Windows call takes.
std::wstring widen(std::string_view utf8);

// UTF-16 from Windows to UTF-8; a lone surrogate becomes U+FFFD.
std::string narrow(std::wstring_view wide);

// The calling thread's last Windows error as an error code of the system category.
std::error_code last_error();

// A path as Windows takes it: wide, and once it is longer than the classic
// 260-character limit, in the \\?\ form (\\?\UNC\ for a share) that lifts the
// limit. Windows takes such a name literally, so it is first put in the form
// Windows would give it itself: absolute, "\" between names, no "." or empty
// names, each ".." taking the name before it (never the drive or the share).
std::wstring long_path(const std::wstring& path);

}  // namespace zelvik::platform::windows
