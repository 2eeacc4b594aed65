// The picture's logical palette and its single pixels.

#include "pngimage/PixelAccess.h"

#include "platform/GdiPalette.h"
#include "pngimage/ChunkIHDR.h"
#include "pngimage/ChunkPLTE.h"
#include "pngimage/PngErrors.h"
#include "pngimage/PngImage.h"

namespace {

// The channels are not masked, so callers pass 0 to 255; Rgb(0x12, 0x34, 0x56) gives 0x563412.
COLORREF Rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) { return r | g << 8 | b << 16; }

struct TPixelPlace {
  std::uint8_t* byte;
  int shift;
  unsigned mask;
};

// Pixel x of an indexed row of k bits: the leftmost pixel of a byte in its top bits.
TPixelPlace PlaceOf(std::uint8_t* row, std::uint32_t x, int k) {
  // The depth k must be 1, 4 or 8, which HasPixels has checked by now; 0 would divide by zero.
  const std::uint32_t perByte = 8u / static_cast<unsigned>(k);
  // With k = 4 and x = 5 this is byte 2, shift 0, mask 15; with k = 1 and x = 10 it is byte 1,
  // shift 5, mask 1.
  return {row + x / perByte, 8 - k - k * static_cast<int>(x % perByte), (1u << k) - 1};
}

bool IsIndexed(std::uint8_t colourKind) { return colourKind == ckGrey || colourKind == ckIndexed; }

// Whether the picture has the rows the colour type's accessors read: a header whose type
// or depth has no layout has none.
bool HasPixels(const TChunkIHDR& h) {
  if (h.DibBits == nullptr) return false;
  const int bits = h.DibInfo.bmiHeader.biBitCount;
  if (IsIndexed(h.ColourKind)) return bits == 1 || bits == 4 || bits == 8;
  if (h.ColourKind == ckGreyAlpha) return bits == 8;
  return bits == 24;
}

}  // namespace

COLORREF ReadIndexedPixel(const TPNGObject& image, std::uint32_t x, std::uint32_t y) {
  const TChunkIHDR& h = image.HeaderChunk();
  const int k = h.DibInfo.bmiHeader.biBitCount;
  const TPixelPlace at = PlaceOf(image.PixelRow(static_cast<std::int32_t>(y)), x, k);
  const unsigned v = (*at.byte >> at.shift) & at.mask;
  if (h.ColourKind == ckIndexed) {
    // Without a palette chunk no index has an entry.
    const auto* plte = image.OwnedChunks.FirstOfClass<TChunkPLTE>();
    // The raise does not return, so plte is never null below.
    if (plte == nullptr) RaiseCodecMessage<EPngError>(kMsgNoSuchPaletteEntry);
    const std::uint32_t e = plte->PaletteEntry(static_cast<std::uint8_t>(v));
    // The palette entry holds red in bits 16 to 23 and blue in the low byte, the reverse of a
    // COLORREF.
    return Rgb(e >> 16 & 0xFFu, e >> 8 & 0xFFu, e & 0xFFu);
  }
  // Widens the sample to the full 0 to 255 range before the gamma table: a 1-bit 1 becomes 255, a
  // 4-bit 7 becomes 119 and a 4-bit 15 becomes 255.
  const std::uint8_t g = image.GammaLut[k == 1 ? v * 255 : k == 4 ? v * 17 : v];
  return Rgb(g, g, g);
}

void WriteIndexedPixel(TPNGObject& image, std::uint32_t x, std::uint32_t y, COLORREF colour) {
  TChunkIHDR& h = image.HeaderChunk();
  const int k = h.DibInfo.bmiHeader.biBitCount;
  // A system colour carries an index rather than channels, so it is resolved before anything reads
  // its bytes.
  if ((colour & kSystemColourFlag) != 0) colour = ColorToRGB(colour);
  const unsigned usable = 1u << k;
  // The first write to a picture may create its logical palette here.
  const std::uint32_t nearest = GetNearestPaletteIndex(image.PaletteHandle(), colour);
  std::uint32_t i = nearest & 0xFFu;
  // The logical palette has 256 entries, the pixel holds fewer: an index beyond them (or no
  // answer at all) takes the nearest of the entries the pixel can hold.
  if (nearest == CLR_INVALID || i >= usable) {
    const int r = colour & 0xFF, g = colour >> 8 & 0xFF, b = colour >> 16 & 0xFF;
    int best = -1;
    for (unsigned n = 0; n < usable; ++n) {
      const RGBQUAD& e = h.DibInfo.bmiColors[n];
      // Squared distance over the three channels, at most 3 * 255 * 255 = 195075, so an int holds
      // it.
      const int d = (e.rgbRed - r) * (e.rgbRed - r) + (e.rgbGreen - g) * (e.rgbGreen - g) +
                    (e.rgbBlue - b) * (e.rgbBlue - b);
      // The negative start makes entry 0 the first candidate; the strict comparison lets the
      // lowest index win a tie.
      if (best < 0 || d < best) {
        best = d;
        i = n;
      }
    }
  }
  // Pixels share bytes below 8 bits, so only this pixel's bits are replaced: writing index 3 at x
  // = 0 with k = 4 turns 0xAB into 0x3B.
  const TPixelPlace at = PlaceOf(image.PixelRow(static_cast<std::int32_t>(y)), x, k);
  *at.byte = static_cast<std::uint8_t>((*at.byte & ~(at.mask << at.shift)) | (i & at.mask) << at.shift);
}

COLORREF ReadGreyPixel(const TPNGObject& image, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t b = image.PixelRow(static_cast<std::int32_t>(y))[x];
  return Rgb(b, b, b);
}

void WriteGreyPixel(TPNGObject& image, std::uint32_t x, std::uint32_t y, COLORREF colour) {
  // Only the red byte is stored; green and blue have no influence on the grey.
  image.PixelRow(static_cast<std::int32_t>(y))[x] = static_cast<std::uint8_t>(colour & 0xFF);
}

COLORREF ReadRgbPixel(const TPNGObject& image, std::uint32_t x, std::uint32_t y) {
  // Three bytes a pixel, in the order blue, green, red.
  const std::uint8_t* p = image.PixelRow(static_cast<std::int32_t>(y)) + 3 * static_cast<std::size_t>(x);
  return Rgb(p[2], p[1], p[0]);
}

void WriteRgbPixel(TPNGObject& image, std::uint32_t x, std::uint32_t y, COLORREF colour) {
  std::uint8_t* p = image.PixelRow(static_cast<std::int32_t>(y)) + 3 * static_cast<std::size_t>(x);
  p[2] = static_cast<std::uint8_t>(colour & 0xFF);
  p[1] = static_cast<std::uint8_t>(colour >> 8 & 0xFF);
  p[0] = static_cast<std::uint8_t>(colour >> 16 & 0xFF);
}

COLORREF TPNGObject::ReadPixel(std::uint32_t x, std::uint32_t y) const {
  // Without a header both sizes are 0, so every coordinate is outside and HeaderChunk below cannot
  // raise.
  if (x >= static_cast<std::uint32_t>(PictureWidth()) || y >= static_cast<std::uint32_t>(PictureHeight()))
    return 0;
  const TChunkIHDR& h = HeaderChunk();
  if (!HasPixels(h)) return 0;
  if (IsIndexed(h.ColourKind)) return ReadIndexedPixel(*this, x, y);
  if (h.ColourKind == ckGreyAlpha) return ReadGreyPixel(*this, x, y);
  return ReadRgbPixel(*this, x, y);
}

void TPNGObject::WritePixel(std::uint32_t x, std::uint32_t y, COLORREF colour) {
  if (x >= static_cast<std::uint32_t>(PictureWidth()) || y >= static_cast<std::uint32_t>(PictureHeight()))
    return;
  const TChunkIHDR& h = HeaderChunk();
  // Must come before the writers, which use the row pointer and the depth unchecked.
  if (!HasPixels(h)) return;
  if (IsIndexed(h.ColourKind)) {
    WriteIndexedPixel(*this, x, y, colour);
  } else if (h.ColourKind == ckGreyAlpha) {
    WriteGreyPixel(*this, x, y, colour);
  } else {
    WriteRgbPixel(*this, x, y, colour);
  }
}

HPALETTE TPNGObject::PaletteHandle() {
  const TChunkIHDR& h = HeaderChunk();
  // Colour types without a colour table get no palette made. If CreatePalette fails the cache
  // stays 0, and the next call tries again.
  if (IsIndexed(h.ColourKind) && CachedPalette == 0) {
    TLogPaletteOf<256> log;
    // All 256 entries go in even for 1-bit and 4-bit pictures, which is why WriteIndexedPixel must
    // handle an index too large for its pixel.
    for (int i = 0; i < 256; ++i) {
      const RGBQUAD& c = h.DibInfo.bmiColors[i];
      log.palPalEntry[i] = PALETTEENTRY{c.rgbRed, c.rgbGreen, c.rgbBlue, 0};
    }
    CachedPalette = CreatePalette(log.AsLogPalette());
  }
  return CachedPalette;
}

void TPNGObject::ApplyPaletteHandle(HPALETTE palette) {
  TChunkIHDR& h = HeaderChunk();
  if (!IsIndexed(h.ColourKind)) return;
  PALETTEENTRY entries[256];
  // Answers how many entries were copied: a 16-entry palette changes entries 0 to 15 and leaves
  // the rest, and a failed call answers 0 and changes none.
  const std::uint32_t n = GetPaletteEntries(palette, 0, 256, entries);
  for (std::uint32_t i = 0; i < n; ++i) {
    RGBQUAD& c = h.DibInfo.bmiColors[i];
    c.rgbRed = entries[i].peRed;
    c.rgbGreen = entries[i].peGreen;
    c.rgbBlue = entries[i].peBlue;
  }
  // The cached palette still has the old colours. Zeroing the handle makes PaletteHandle build a
  // new one on its next call and keeps the destructor from deleting this one twice. It goes only
  // after the entries are read, so the caller may pass the cached handle itself.
  if (CachedPalette != 0) {
    DeleteObject(CachedPalette);
    CachedPalette = 0;
  }
}
