#pragma once
// Compares a decoded picture with libpng's samples, mapped to the picture's layout: grey and
// palette samples as colour-table indices (2-bit grey as 5 x sample) whose entries hold the
// gamma-mapped colour, RGB through the gamma table, 16-bit samples by their high byte, alpha
// in the alpha plane.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LibpngOracle.h"
#include "PngTestSupport.h"
#include "pngimage/ChunkIHDR.h"
#include "pngimage/PngImage.h"

// What a sample of the file is in the picture: the colour-table index a grey or palette
// sample becomes, and the 8-bit value it stands for.
inline int IndexOf(int sample, int depth, bool grey) { return grey && depth == 2 ? 5 * sample : sample; }
inline int Scaled(int sample, int depth) { return depth >= 8 ? sample : sample * 255 / ((1 << depth) - 1); }

inline void ExpectSamePicture(const std::string& name, const TPNGObject& image, const OracleImage& ref) {
  const TChunkIHDR& h = image.HeaderChunk();
  ASSERT_EQ(h.PixelsWide, ref.width);
  ASSERT_EQ(h.PixelsHigh, ref.height);
  const std::uint8_t* lut = image.GammaLut;
  int wrong = 0;
  for (std::uint32_t y = 0; y < ref.height && wrong < 5; ++y) {
    for (std::uint32_t x = 0; x < ref.width && wrong < 5; ++x) {
      const std::uint8_t* s = ref.Pixel(x, y);
      const int X = static_cast<int>(x), Y = static_cast<int>(y);
      std::vector<int> want, got;
      switch (ref.colourType) {
        case 0:
        case 4: {
          const int index = IndexOf(s[0], ref.bitDepth, true);
          const RGBQUAD& c = h.DibInfo.bmiColors[DibIndex(h, X, Y)];
          const int grey = lut[Scaled(s[0], ref.bitDepth)];
          want = {index, grey, grey, grey};
          got = {DibIndex(h, X, Y), c.rgbRed, c.rgbGreen, c.rgbBlue};
          if (ref.colourType == 4) {
            want.push_back(s[1]);
            got.push_back(h.AlphaPlane[y * ref.width + x]);
          }
          break;
        }
        case 3: {
          const RGBQUAD& c = h.DibInfo.bmiColors[DibIndex(h, X, Y)];
          want = {s[0], lut[ref.palette[3 * s[0]]], lut[ref.palette[3 * s[0] + 1]],
                  lut[ref.palette[3 * s[0] + 2]]};
          got = {DibIndex(h, X, Y), c.rgbRed, c.rgbGreen, c.rgbBlue};
          break;
        }
        default: {
          const std::uint8_t* bgr = DibBgr(h, X, Y);
          want = {lut[s[0]], lut[s[1]], lut[s[2]]};
          got = {bgr[2], bgr[1], bgr[0]};
          if (ref.colourType == 6) {
            want.push_back(s[3]);
            got.push_back(h.AlphaPlane[y * ref.width + x]);
          }
          break;
        }
      }
      if (want != got) {
        ++wrong;
        ADD_FAILURE() << name << " pixel " << x << "," << y;
      }
    }
  }
}

