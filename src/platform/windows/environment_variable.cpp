/*
 * Reads one environment variable, growing the buffer until the value fits, and treats a value that
 * is not well-formed UTF-16 as if it were not set.
 */
#include "platform/environment_variable.hpp"

#include <windows.h>

#include <string>

#include "platform/windows/wide_text.hpp"

namespace zelvik::platform {

namespace {

bool is_valid_utf16(std::wstring_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const wchar_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // A high surrogate counts only with a low one right after it: D83D DE00 passes, D83D at the
      // end fails.
      if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::string> environment_variable(const char* name) {
  const std::wstring wide_name = windows::widen(name);
  std::wstring value(256, L'\0');
  while (true) {
    // An empty value also returns 0, so an older ERROR_ENVVAR_NOT_FOUND left in place could make
    // it look unset.
    SetLastError(ERROR_SUCCESS);
    const DWORD length =
        GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      // Set but empty, or not set at all.
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (length < value.size()) {
      value.resize(length);
      break;
    }
    value.resize(length);  // the size needed, its final NUL included
  }
  if (!is_valid_utf16(value)) return std::nullopt;
  return windows::narrow(value);
}

}  // namespace zelvik::platform
