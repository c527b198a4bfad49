/*
 * Converts text between UTF-8 and UTF-16 and rewrites long paths into the prefixed form. Both
 * conversions call the Windows function twice, first to measure and then to fill a string of that
 * size. long_path hands a path already absolute straight to prefixed_normal_form, and asks Windows
 * to complete it only when that returns empty. When no prefixed form can be made, the caller gets
 * its own path back unchanged.
 */
#include "platform/windows/wide_text.hpp"

#include <windows.h>

#include <vector>

namespace zelvik::platform::windows {

std::wstring widen(std::string_view utf8) {
  // A length of zero is an error to the Windows call, so empty text is answered before it.
  if (utf8.empty()) return {};
  // The explicit length means the text needs no terminator, and none is counted in the result.
  const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

std::string narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size, nullptr,
                      nullptr);
  return text;
}

std::error_code last_error() { return {static_cast<int>(GetLastError()), std::system_category()}; }

namespace {

// The path, with "\\" between its names, in the prefixed form and its names
// normalised; empty when it is neither drive-absolute nor on a share.
std::wstring prefixed_normal_form(const std::wstring& path) {
  std::wstring root;
  size_t rest = 0;
  if (path.size() >= 3 && path[1] == L':' && path[2] == L'\\') {
    // For C:\a\b the root becomes \\?\C: and the names start at index 3, after the backslash.
    root = L"\\\\?\\" + path.substr(0, 2);
    rest = 3;
  } else if (path.starts_with(L"\\\\")) {
    // \\server\share: both names belong to the root.
    const size_t server_end = path.find(L'\\', 2);
    if (server_end == std::wstring::npos || server_end == 2) return {};
    size_t share_end = path.find(L'\\', server_end + 1);
    if (share_end == std::wstring::npos) share_end = path.size();
    if (share_end == server_end + 1) return {};
    // The copy starts at the second backslash: \\srv\data\x has share_end 10, so "\srv\data" gives
    // \\?\UNC\srv\data.
    root = L"\\\\?\\UNC" + path.substr(1, share_end - 1);
    rest = share_end;
  } else {
    return {};
  }
  std::vector<std::wstring_view> names;
  const std::wstring_view tail = std::wstring_view(path).substr(rest);
  size_t start = 0;
  // Equality lets a last empty name through; the end then moves start past the size and stops the
  // loop.
  while (start <= tail.size()) {
    size_t end = tail.find(L'\\', start);
    if (end == std::wstring_view::npos) end = tail.size();
    const auto name = tail.substr(start, end - start);
    start = end + 1;
    if (name.empty() || name == L".") continue;
    if (name == L"..") {
      // With no name left, ".." is dropped, so C:\..\a stays on the drive as \\?\C:\a.
      if (!names.empty()) names.pop_back();
      continue;
    }
    names.push_back(name);
  }
  std::wstring full = root;
  for (const auto name : names) {
    full += L'\\';
    full += name;
  }
  // Without names the root needs its backslash: C:\a\.. must give \\?\C:\, as \\?\C: would name
  // the volume and not its top folder.
  if (names.empty()) full += L'\\';
  return full;
}

}  // namespace

std::wstring long_path(const std::wstring& path) {
  // MAX_PATH is 260, so paths of up to 247 characters stay as they are and 248 starts the
  // rewriting. That is the lower limit Windows sets for creating a directory.
  if (path.size() < MAX_PATH - 12 || path.starts_with(L"\\\\?\\") || path.starts_with(L"\\\\.\\"))
    return path;
  std::wstring full = path;
  for (auto& c : full) {
    if (c == L'/') c = L'\\';
  }
  if (auto prefixed = prefixed_normal_form(full); !prefixed.empty()) return prefixed;
  // Relative, or rooted on the current drive: made absolute as Windows would.
  const DWORD size = GetFullPathNameW(full.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring absolute(size, L'\0');
  const DWORD length = GetFullPathNameW(full.c_str(), size, absolute.data(), nullptr);
  // A length not below the size means the buffer no longer fits, as when the current directory
  // changed between the two calls.
  if (length == 0 || length >= size) return path;
  absolute.resize(length);
  if (auto prefixed = prefixed_normal_form(absolute); !prefixed.empty()) return prefixed;
  return path;
}

}  // namespace zelvik::platform::windows
