#include "shell/win32/window_icon.hpp"

#include <array>

namespace zelvik {

HICON make_window_icon(std::span<const unsigned char> rgba) {
  constexpr int kSide = 32;
  if (rgba.size() != size_t(kSide) * kSide * 4) return nullptr;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = kSide;
  info.bmiHeader.biHeight = -kSide;  // top row first, as the image is stored
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP colour = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (!colour) return nullptr;
  auto* out = static_cast<unsigned char*>(bits);
  for (size_t i = 0; i < rgba.size(); i += 4) {  // Windows keeps BGRA
    out[i] = rgba[i + 2];
    out[i + 1] = rgba[i + 1];
    out[i + 2] = rgba[i];
    out[i + 3] = rgba[i + 3];
  }
  // The colour's alpha draws the icon; a mask of all zeros keeps every pixel
  // of it (a mask made without bits holds whatever the memory held).
  static constexpr std::array<unsigned char, kSide * kSide / 8> kClearMask{};
  HBITMAP mask = CreateBitmap(kSide, kSide, 1, 1, kClearMask.data());
  HICON icon = nullptr;
  if (mask) {
    ICONINFO parts{TRUE, 0, 0, mask, colour};
    icon = CreateIconIndirect(&parts);
    DeleteObject(mask);
  }
  DeleteObject(colour);
  return icon;
}

}  // namespace zelvik
