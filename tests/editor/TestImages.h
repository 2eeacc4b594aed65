#pragma once
// Small pictures written at test time, and a folder for them that goes with the test.

#include <QTemporaryDir>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace testimages {

// 0x00RRGGBB of pixel (x, y), counted from the top-left.
using PixelFn = std::function<std::uint32_t(int x, int y)>;

// A plain 24-bit bottom-up BMP (BITMAPINFOHEADER, no compression).
inline void WriteBmp24(const std::string& path, int w, int h, const PixelFn& pixel) {
  const std::uint32_t stride = (static_cast<std::uint32_t>(w) * 3 + 3) & ~3u;
  const std::uint32_t imageSize = stride * static_cast<std::uint32_t>(h);
  std::vector<std::uint8_t> out;
  const auto u16 = [&](std::uint32_t v) {
    out.push_back(v & 0xFF);
    out.push_back((v >> 8) & 0xFF);
  };
  const auto u32 = [&](std::uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  out.push_back('B');
  out.push_back('M');
  u32(54 + imageSize);
  u32(0);
  u32(54);
  u32(40);
  u32(static_cast<std::uint32_t>(w));
  u32(static_cast<std::uint32_t>(h));
  u16(1);
  u16(24);
  u32(0);
  u32(imageSize);
  u32(2835);
  u32(2835);
  u32(0);
  u32(0);
  for (int y = h - 1; y >= 0; --y) {
    std::uint32_t written = 0;
    for (int x = 0; x < w; ++x, written += 3) {
      const std::uint32_t p = pixel(x, y);
      out.push_back(p & 0xFF);
      out.push_back((p >> 8) & 0xFF);
      out.push_back((p >> 16) & 0xFF);
    }
    for (; written < stride; ++written) out.push_back(0);
  }
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()),
                                              static_cast<std::streamsize>(out.size()));
}

// A folder removed with the test; Path("a.bmp") names a file in it.
class Folder {
 public:
  std::string Path(const std::string& name) const {
    return dir_.path().toStdString() + "/" + name;
  }
  // A w x h BMP of one colour, its full path.
  std::string Bmp(const std::string& name, int w, int h, std::uint32_t rgb = 0x808080) const {
    const std::string p = Path(name);
    WriteBmp24(p, w, h, [rgb](int, int) { return rgb; });
    return p;
  }
  std::string Bmp(const std::string& name, int w, int h, const PixelFn& pixel) const {
    const std::string p = Path(name);
    WriteBmp24(p, w, h, pixel);
    return p;
  }

 private:
  QTemporaryDir dir_;
};

}  // namespace testimages
