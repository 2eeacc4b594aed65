#pragma once
// The header chunk. Besides the 13 header values it owns the decoded picture: a bottom-up
// device-independent bitmap section with its header and 256-entry colour table and, for grey
// with alpha and RGBA, a top-down alpha plane of one byte per pixel.
//
// The picture's layout (other parts of the codec rely on it):
//  - colour types 0, 3, 4: 1, 4 or 8 bits per pixel with a colour table (2-bit samples held
//    in 4 bits, 16-bit samples in 8); colour types 2, 6: 24 bits, blue, green, red;
//  - image row y (from the top) starts at DibBits + RowStride * (PixelsHigh - 1 - y);
//  - alpha row y at AlphaPlane + PixelsWide * y.

#include <cstdint>
#include <memory>

#include "platform/Gdi.h"
#include "pngimage/Chunk.h"

enum TColourKind : std::uint8_t {
  ckGrey = 0,
  ckRgb = 2,
  ckIndexed = 3,
  ckGreyAlpha = 4,
  ckRgbAlpha = 6,
};

// BITMAPINFO with room for a full colour table.
struct TDibInfo {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[256];

  const BITMAPINFO* AsBitmapInfo() const { return reinterpret_cast<const BITMAPINFO*>(this); }
};
static_assert(sizeof(TDibInfo) == 1064);

// Bits per pixel of the picture for a colour type and depth; 0 when there is no layout.
int DibBitCount(std::uint8_t colourKind, std::uint8_t sampleDepth);
// Whether the image data of this colour type and depth can be decoded.
bool HasRowLayout(std::uint8_t colourKind, std::uint8_t sampleDepth);

class TChunkIHDR : public TChunk {
 public:
  static const TChunkClass Class;
  explicit TChunkIHDR(TPNGObject* owner) : TChunk(owner, Class) {}
  ~TChunkIHDR() override;
  const TChunkClass& ChunkClass() const override { return Class; }

  void CopyChunk(const TChunk& source) override;
  bool ReadBody(TStream& stream, const std::uint8_t tag[4], std::int32_t length) override;
  bool WriteChunk(TStream& stream) override;

  void ReleaseBitmap();
  // An empty picture for the current header values. A picture the machine cannot hold (past
  // the size limit of picture buffers, or refused by the allocator) raises EPNGOutMemory
  // and leaves no picture.
  void AllocateBitmap();
  void InitBitmapHeader(int bitCount, bool paletted);

  HBITMAP BitmapHandle = 0;
  HDC BitmapDC = 0;
  bool Paletted = false;
  TDibInfo DibInfo{};
  std::int32_t RowStride = 0;
  std::uint8_t* DibBits = nullptr;
  std::uint8_t* AlphaPlane = nullptr;
  std::uint32_t PixelsWide = 0;
  std::uint32_t PixelsHigh = 0;
  std::uint8_t SampleDepth = 0;
  std::uint8_t ColourKind = 0;
  std::uint8_t CompressionCode = 0;
  std::uint8_t FilterCode = 0;
  std::uint8_t InterlaceCode = 0;

 private:
  struct FreeBytes {
    void operator()(std::uint8_t* p) const;
  };
  std::unique_ptr<std::uint8_t, FreeBytes> alphaStorage_;
};
