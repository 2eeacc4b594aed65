#include "editor/PngImport.h"

#include <cstddef>
#include <memory>

#include "editor/PngImportRows.h"
#include "platform/Bitmap32.h"
#include "platform/BmpRows.h"
#include "pngimage/ChunkIHDR.h"
#include "pngimage/ChunkPLTE.h"
#include "pngimage/ChunktRNS.h"
#include "pngimage/PngErrors.h"
#include "pngimage/PngImage.h"

namespace {

using pngrows::Word;

// A colour-table entry (blue, green, red, 0) as the frame's colour bytes.
Word EntryColour(const RGBQUAD& q) {
  return q.rgbBlue | (static_cast<Word>(q.rgbGreen) << 8) | (static_cast<Word>(q.rgbRed) << 16);
}

// A colour value (red in the low byte) as the frame's colour bytes.
Word ValueColour(COLORREF c) {
  return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}

// The finished word of every index of an indexed picture: the colour its table entry shows,
// as the codec's opaque drawing colours it, with its alpha; alpha 0 makes the word 0.
void IndexWords(const TPNGObject& image, const TChunkIHDR& header, TTransparencyKind kind,
                Word words[256]) {
  const RGBQUAD* table = header.DibInfo.bmiColors;
  if (header.ColourKind == ckIndexed && kind != tkNone) {
    const auto* trns = image.OwnedChunks.FirstOfClass<TChunktRNS>();
    for (int i = 0; i < 256; ++i) {
      const Word a = trns->AlphaTable[i];
      words[i] = a == 0 ? 0 : EntryColour(table[i]) | a << 24;
    }
    return;
  }
  // Grey: the pixels whose shown colour is the key colour are the transparent ones, as the
  // key-colour drawing leaves them out.
  const bool keyed = kind == tkOneColor;
  const Word key = keyed ? ValueColour(image.ImageKeyColor()) : 0;
  for (int i = 0; i < 256; ++i) {
    const Word c = EntryColour(table[i]);
    words[i] = keyed && c == key ? 0 : c | 0xFF000000u;
  }
}

// Every row of the picture into the bitmap, each word written once.
void ConvertPicture(const TPNGObject& image, const TChunkIHDR& header, TTransparencyKind kind,
                    TBitmap32& bitmap) {
  const int w = bitmap.Width();
  const int h = bitmap.Height();
  const int bitCount = header.DibInfo.bmiHeader.biBitCount;
  // Picture row y from the top: the DIB's rows run bottom-up, the alpha plane's top-down.
  const auto sourceRow = [&](int y) -> const std::uint8_t* {
    return header.DibBits + static_cast<std::ptrdiff_t>(header.RowStride) * (h - 1 - y);
  };
  const auto alphaRow = [&](int y) -> const std::uint8_t* {
    return header.AlphaPlane + static_cast<std::ptrdiff_t>(w) * y;
  };

  if (bitCount == 24) {
    if (header.ColourKind == ckRgbAlpha && header.AlphaPlane != nullptr) {
      for (int y = 0; y < h; ++y)
        pngrows::BgrAlpha(sourceRow(y), alphaRow(y), bitmap.ScanLine(y), w);
    } else if (kind == tkOneColor) {
      const Word key = ValueColour(image.ImageKeyColor());
      for (int y = 0; y < h; ++y) pngrows::BgrKey(sourceRow(y), bitmap.ScanLine(y), w, key);
    } else {
      for (int y = 0; y < h; ++y) DibRowToArgb(sourceRow(y), 24, nullptr, bitmap.ScanLine(y), w);
    }
    return;
  }
  if (bitCount != 1 && bitCount != 4 && bitCount != 8) {
    bitmap.Clear();  // no layout the reader fills; nothing old may stay
    return;
  }

  if (header.ColourKind == ckGreyAlpha && header.AlphaPlane != nullptr) {
    // The grey sample itself, as the blend takes it: neither the grey ramp nor the gamma
    // table.
    for (int y = 0; y < h; ++y)
      pngrows::GreyAlpha(sourceRow(y), alphaRow(y), bitmap.ScanLine(y), w);
    return;
  }

  // A palette with graded alpha refuses an index beyond its entries, as its blend does;
  // without a palette every index is beyond it. With one clear entry, the key colour is
  // asked for as the key-colour drawing asks, and a clear entry beyond the palette is
  // refused the same way.
  int entries = 1 << bitCount;
  if (header.ColourKind == ckIndexed && kind == tkPartial) {
    const auto* palette = image.OwnedChunks.FirstOfClass<TChunkPLTE>();
    entries = palette == nullptr ? 0 : palette->EntryCount;
  } else if (header.ColourKind == ckIndexed && kind == tkOneColor) {
    image.ImageKeyColor();
  }
  Word words[256];
  IndexWords(image, header, kind, words);
  const bool check = entries < (1 << bitCount);
  // An opaque grey ramp without gamma, as most grey pictures have: each sample is its grey.
  bool plainGrey = bitCount == 8 && !check;
  for (int i = 0; i < 256 && plainGrey; ++i) plainGrey = words[i] == (i * 0x010101u | 0xFF000000u);
  if (plainGrey) {
    for (int y = 0; y < h; ++y) pngrows::Grey(sourceRow(y), bitmap.ScanLine(y), w);
    return;
  }
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* s = sourceRow(y);
    if (check && static_cast<int>(pngrows::HighestIndex(s, bitCount, w)) >= entries)
      RaiseCodecMessage<EPngError>(kMsgNoSuchPaletteEntry);
    DibRowToArgb(s, bitCount, words, bitmap.ScanLine(y), w);
  }
}

}  // namespace

void ImportPngFrame(TBitmap32& bitmap, const std::string& path) {
  // The image object goes on every way out, also when a step raises.
  const std::unique_ptr<TPNGObject> image = TPNGObject::CreateEmpty();
  image->LoadFile(path);

  // Every pixel is written below, so a bitmap that keeps its size is not cleared first.
  bitmap.SetSize(image->PictureWidth(), image->PictureHeight());
  const TChunkIHDR& header = image->HeaderChunk();
  const TTransparencyKind kind = image->TransparencyKind();
  if (bitmap.Empty()) return;
  if (header.DibBits == nullptr) {
    bitmap.Clear();
    return;
  }
  try {
    ConvertPicture(*image, header, kind, bitmap);
  } catch (...) {
    // A picture that cannot be shown leaves nothing of itself nor of the old pixels.
    bitmap.Clear();
    throw;
  }
}
