/*
 * Converts UTF-8 text to the system's ANSI code page, by way of wide characters, and refuses text
 * that the page cannot represent in full.
 */
#include "platform/program_text.hpp"

#include <windows.h>

#include "platform/windows/wide_text.hpp"

namespace zelvik::platform {

std::optional<std::string> program_text(std::string_view utf8) {
  const unsigned code_page = GetACP();
  // WideCharToMultiByte fails on a zero length and rejects the loss flag for UTF-8, so both cases
  // leave here unchanged.
  if (code_page == CP_UTF8 || utf8.empty()) return std::string(utf8);
  const std::wstring wide = windows::widen(utf8);
  // No best fit: Windows would otherwise write "n" for "ñ" and say nothing.
  BOOL lost = FALSE;
  // This call only measures the size and detects loss; the second one fills the buffer.
  const int size = WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, wide.data(),
                                       static_cast<int>(wide.size()), nullptr, 0, nullptr, &lost);
  if (size <= 0 || lost) return std::nullopt;
  std::string bytes(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                      bytes.data(), size, nullptr, nullptr);
  return bytes;
}

unsigned program_text_code_page() { return GetACP(); }

}  // namespace zelvik::platform
