#pragma once
#include <windows.h>

#include <span>

namespace zelvik {

// A 32 × 32 RGBA image (top row first) as a Windows icon drawn with its own
// transparency; null when the image is not that size or cannot be made.
HICON make_window_icon(std::span<const unsigned char> rgba);

}  // namespace zelvik
