#include "platform/system_error_message.hpp"

#include <windows.h>

#include "platform/windows/wide_text.hpp"

namespace zelvik::platform {

// Windows' own codes in the wide form, in the user's language; the C
// library's (errno) texts are its own English ones.
std::string system_error_message(const std::error_code& error) {
  if (error.category() != std::system_category()) return error.message();
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(error.value()), 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  if (length == 0 || buffer == nullptr) return error.message();
  std::wstring whole(buffer, length);
  LocalFree(buffer);
  std::wstring_view text = whole;
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
    text.remove_suffix(1);
  }
  if (text.ends_with(L'.')) text.remove_suffix(1);
  return windows::narrow(text);
}

}  // namespace zelvik::platform
