#pragma once
// Bitmap descriptions for the graphics interface's tests: a header with a full colour table.

#include <cstdint>
#include <vector>

#include "platform/Gdi.h"
#include "platform/GdiQuery.h"

// Uncompressed, one plane; a negative height makes the rows run top-down.
inline TBitmapInfo256 MakeInfo(int width, int height, int bits,
                               const std::vector<RGBQUAD>& colors = {}) {
  TBitmapInfo256 info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = static_cast<std::uint16_t>(bits);
  info.bmiHeader.biCompression = BI_RGB;
  for (std::size_t i = 0; i < colors.size(); ++i) info.bmiColors[i] = colors[i];
  return info;
}
