#include "shell/win32/window_icon.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace zelvik {
namespace {

// The top half opaque red, the bottom half transparent: the icon keeps the
// colours and alpha as they are, and its mask lets every pixel through (no
// bit left to chance).
TEST(WindowIcon, KeepsTheColoursAndAlphaAndItsMaskIsClear) {
  std::vector<unsigned char> rgba(32 * 32 * 4, 0);
  for (size_t i = 0; i < rgba.size() / 2; i += 4) {
    rgba[i] = 0xff;
    rgba[i + 3] = 0xff;
  }
  HICON icon = make_window_icon(rgba);
  ASSERT_NE(icon, nullptr);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(icon, &info));
  EXPECT_TRUE(info.fIcon);

  BITMAP mask{};
  ASSERT_TRUE(GetObjectW(info.hbmMask, sizeof mask, &mask));
  EXPECT_EQ(mask.bmWidth, 32);
  std::vector<unsigned char> mask_bits(size_t(mask.bmWidthBytes) * mask.bmHeight, 0xaa);
  ASSERT_EQ(GetBitmapBits(info.hbmMask, LONG(mask_bits.size()), mask_bits.data()), LONG(mask_bits.size()));
  EXPECT_EQ(mask_bits, std::vector<unsigned char>(mask_bits.size(), 0));

  BITMAPINFO asked{};
  asked.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  asked.bmiHeader.biWidth = 32;
  asked.bmiHeader.biHeight = -32;
  asked.bmiHeader.biPlanes = 1;
  asked.bmiHeader.biBitCount = 32;
  asked.bmiHeader.biCompression = BI_RGB;
  std::vector<unsigned char> colour(32 * 32 * 4);
  HDC screen = GetDC(nullptr);
  ASSERT_EQ(GetDIBits(screen, info.hbmColor, 0, 32, colour.data(), &asked, DIB_RGB_COLORS), 32);
  ReleaseDC(nullptr, screen);
  // Windows keeps BGRA: the first pixel is opaque red, the last transparent.
  EXPECT_EQ(colour[0], 0);
  EXPECT_EQ(colour[2], 0xff);
  EXPECT_EQ(colour[3], 0xff);
  EXPECT_EQ(colour[colour.size() - 1], 0);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  DestroyIcon(icon);

  EXPECT_EQ(make_window_icon(std::vector<unsigned char>(16 * 16 * 4)), nullptr);
}

}  // namespace
}  // namespace zelvik
