#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace zelvik {

// Paths and the UTF-8 text the program keeps them in (settings, JSON, the
// page). On Linux a path is its bytes; on Windows it is UTF-16, and building
// a path from a narrow string would read it in the ANSI code page, so every
// path made from text and every text made from a path goes through these.

// The path that UTF-8 text names.
std::filesystem::path utf8_path(std::string_view text);

// The path as text that utf8_path turns back into the very same path: its
// bytes on Linux; on Windows UTF-8, with a lone surrogate (which no UTF-8
// can hold) in the three-byte form that WTF-8 gives it.
std::string path_utf8(const std::filesystem::path& path);

// The path as valid UTF-8 for showing: what is not Unicode (bytes that are not
// UTF-8 on Linux, a lone surrogate on Windows) becomes U+FFFD.
std::string lossy_path_utf8(const std::filesystem::path& path);

}  // namespace zelvik
