/*
 * Converts between paths and UTF-8 text. The Windows half translates to and from UTF-16 by hand,
 * so that a lone surrogate survives utf8_path(path_utf8(path)); the other half passes bytes
 * through and repairs them only for showing.
 */
#include "base/utf8_path.hpp"

#include <cstdint>

#include "base/text.hpp"

namespace zelvik {

#ifdef _WIN32

std::filesystem::path utf8_path(std::string_view text) {
  std::wstring wide;
  wide.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const size_t start = i;
    int32_t c = next_utf8_char(text, i);
    // A surrogate in its three-byte form, as path_utf8 writes a lone one.
    if (c < 0 && i == start + 1 && static_cast<uint8_t>(text[start]) == 0xED && start + 3 <= text.size()) {
      const auto second = static_cast<uint8_t>(text[start + 1]);
      const auto third = static_cast<uint8_t>(text[start + 2]);
      // The decoder stops right after ED here, because it refuses a second byte above 9F; these
      // two bytes are therefore checked again by hand.
      if (second >= 0xA0 && second <= 0xBF && (third & 0xC0) == 0x80) {
        // Example: ED A0 80 gives D000 | 800 | 0, which is D800.
        c = 0xD000 | ((second & 0x3F) << 6) | (third & 0x3F);
        i = start + 3;
      }
    }
    if (c < 0) c = 0xFFFD;
    if (c >= 0x10000) {
      // Example: U+1F600 leaves F600 after the subtraction, split into D83D and DE00.
      wide += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
      wide += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      wide += static_cast<wchar_t>(c);
    }
  }
  return std::filesystem::path(std::move(wide));
}

namespace {

std::string wide_to_utf8(const std::wstring& wide, bool keep_lone_surrogates) {
  std::string text;
  text.reserve(wide.size());
  for (size_t i = 0; i < wide.size(); ++i) {
    const auto unit = static_cast<char32_t>(wide[i]);
    // A high surrogate joins only with a low one right behind it; otherwise it counts as lone.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < wide.size()) {
      const auto low = static_cast<char32_t>(wide[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        append_utf8(text, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    const bool lone = unit >= 0xD800 && unit <= 0xDFFF;
    // A lone surrogate in its three-byte form, or U+FFFD.
    append_utf8(text, lone && !keep_lone_surrogates ? U'\uFFFD' : unit);
  }
  return text;
}

}  // namespace

std::string path_utf8(const std::filesystem::path& path) { return wide_to_utf8(path.native(), true); }

std::string lossy_path_utf8(const std::filesystem::path& path) { return wide_to_utf8(path.native(), false); }

#else

std::filesystem::path utf8_path(std::string_view text) { return std::filesystem::path(text); }

std::string path_utf8(const std::filesystem::path& path) { return path.native(); }

std::string lossy_path_utf8(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

#endif

}  // namespace zelvik
