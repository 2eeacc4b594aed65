/*
 * Answers questions about GDI objects by reading the software bitmaps, palettes and contexts
 * behind their handles. GetDIBits checks the request, writes a colour table for an indexed result,
 * then converts pixel by pixel: an index is copied, matched through TColourTable, or replaced by
 * blue, green and red bytes. GetDC and ReleaseDC share one set of screen contexts, so a context
 * has to come from GetDC before ReleaseDC will take it.
 */
#include "platform/GdiQuery.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "platform/GdiPalette.h"

namespace {

bool IsDibBitCount(int bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32; }

// Pixels are packed from the high bits down, the leftmost at the top of its byte. At 1 bit, x = 10
// is byte 1 shifted right by 5; at 4 bits, x = 3 is the low half of byte 1. Other depths read one
// whole byte, so 24 and 32 bits must not come here.
std::uint32_t IndexAt(const std::uint8_t* row, int x, int bits) {
  switch (bits) {
    case 1: return row[x >> 3] >> (7 - (x & 7)) & 1u;
    case 4: return row[x >> 1] >> ((x & 1) != 0 ? 0 : 4) & 15u;
    default: return row[x];
  }
}

// Clears the pixel's own bits before setting them, so its neighbours in the same byte survive.
void PutIndex(std::uint8_t* row, int x, int bits, std::uint32_t index) {
  switch (bits) {
    case 1: {
      const int shift = 7 - (x & 7);
      row[x >> 3] = static_cast<std::uint8_t>((row[x >> 3] & ~(1u << shift)) | (index & 1u) << shift);
      break;
    }
    case 4: {
      const int shift = (x & 1) != 0 ? 0 : 4;
      row[x >> 1] =
          static_cast<std::uint8_t>((row[x >> 1] & ~(15u << shift)) | (index & 15u) << shift);
      break;
    }
    default: row[x] = static_cast<std::uint8_t>(index);
  }
}

RGBQUAD ColourAt(const TGdiBitmap& bitmap, const std::uint8_t* row, int x) {
  switch (bitmap.BitCount) {
    case 24: return RGBQUAD{row[3 * x], row[3 * x + 1], row[3 * x + 2], 0};
    case 32: return RGBQUAD{row[4 * x], row[4 * x + 1], row[4 * x + 2], row[4 * x + 3]};
    default: {
      const std::uint32_t index = IndexAt(row, x, bitmap.BitCount);
      return index < bitmap.Colors.size() ? bitmap.Colors[index] : RGBQUAD{};
    }
  }
}

void PutColour(std::uint8_t* row, int x, int bits, RGBQUAD c) {
  std::uint8_t* p = row + static_cast<std::size_t>(x) * (bits / 8);
  p[0] = c.rgbBlue;
  p[1] = c.rgbGreen;
  p[2] = c.rgbRed;
  if (bits == 32) p[3] = c.rgbReserved;
}

// Leaves out the reserved byte, so colours differing only there count as one.
std::uint32_t Key(RGBQUAD c) {
  return c.rgbBlue | static_cast<std::uint32_t>(c.rgbGreen) << 8 |
         static_cast<std::uint32_t>(c.rgbRed) << 16;
}

// The colour table of an indexed copy of pixels that do not fit as indices: the first
// distinct colours in the order the rows show them, and for every other colour the nearest.
class TColourTable {
 public:
  // Scans the whole bitmap, not just the lines a caller wants, so a picture fetched in several
  // bands gets the same table each time. The scan ends once the table is full.
  TColourTable(TGdiBitmap& bitmap, std::size_t size) : size_(size) {
    for (int y = 0; y < bitmap.Height && table_.size() < size_; ++y) {
      const std::uint8_t* row = bitmap.Row(y);
      for (int x = 0; x < bitmap.Width && table_.size() < size_; ++x) {
        RGBQUAD c = ColourAt(bitmap, row, x);
        c.rgbReserved = 0;
        // The index is taken before push_back, so it is the position the colour is about to get; a
        // colour seen before fails to insert and adds nothing.
        if (lookup_.emplace(Key(c), static_cast<std::uint32_t>(table_.size())).second)
          table_.push_back(c);
      }
    }
    // From here lookup_ also collects cached misses; this count keeps the table's own colours out
    // of the cache limit.
    exact_ = lookup_.size();
  }

  std::uint32_t IndexOf(RGBQUAD c) {
    const auto found = lookup_.find(Key(c));
    if (found != lookup_.end()) return found->second;
    std::uint32_t best = 0;
    int bestDistance = -1;
    for (std::size_t i = 0; i < table_.size(); ++i) {
      const int dr = table_[i].rgbRed - c.rgbRed;
      const int dg = table_[i].rgbGreen - c.rgbGreen;
      const int db = table_[i].rgbBlue - c.rgbBlue;
      const int distance = dr * dr + dg * dg + db * db;
      // Strictly smaller, so the lowest index wins a tie. With black at 0 and white at 1, a grey
      // of 100 has distances 30000 and 72075 and becomes 0.
      if (bestDistance < 0 || distance < bestDistance) {
        best = static_cast<std::uint32_t>(i);
        bestDistance = distance;
      }
    }
    // Remembering misses pays for pictures of many colours; a bound keeps it small.
    if (lookup_.size() < exact_ + kMissCache) lookup_.emplace(Key(c), best);
    return best;
  }

  const std::vector<RGBQUAD>& Table() const { return table_; }

 private:
  static constexpr std::size_t kMissCache = 65536;
  std::size_t size_;
  std::size_t exact_ = 0;
  std::vector<RGBQUAD> table_;
  std::unordered_map<std::uint32_t, std::uint32_t> lookup_;
};

std::set<HDC>& ScreenContexts() {
  static std::set<HDC> contexts;
  return contexts;
}

}  // namespace

int GetObject(HGDIOBJ object, int size, void* buffer) {
  TGdiObject* target = GdiObjectOf(object);
  if (target == nullptr) return 0;
  switch (target->Kind()) {
    case TGdiKind::Bitmap: {
      if (buffer == nullptr) return static_cast<int>(sizeof(BITMAP));
      if (size < static_cast<int>(sizeof(BITMAP))) return 0;
      auto* bitmap = static_cast<TGdiBitmap*>(target);
      BITMAP record;
      record.bmWidth = bitmap->Width;
      record.bmHeight = bitmap->TopDown ? -bitmap->Height : bitmap->Height;
      record.bmWidthBytes = bitmap->Stride;
      record.bmPlanes = 1;
      record.bmBitsPixel = static_cast<std::uint16_t>(bitmap->BitCount);
      record.bmBits = bitmap->IsDibSection ? bitmap->Bits() : nullptr;
      std::memcpy(buffer, &record, sizeof record);
      return static_cast<int>(sizeof record);
    }
    case TGdiKind::Palette: {
      if (buffer == nullptr) return 2;
      if (size < 2) return 0;
      const auto count = static_cast<std::uint16_t>(static_cast<TGdiPalette*>(target)->Entries.size());
      std::memcpy(buffer, &count, 2);
      return 2;
    }
    case TGdiKind::DeviceContext: return 0;
  }
  return 0;
}

int GetDIBits(HDC dc, HBITMAP bitmap, std::uint32_t start, std::uint32_t lines, void* bits,
              BITMAPINFO* info, std::uint32_t usage) {
  auto* source = GdiObjectAs<TGdiBitmap>(bitmap);
  if (GdiObjectAs<TGdiDC>(dc) == nullptr || source == nullptr || source->Bits() == nullptr ||
      bits == nullptr || info == nullptr || usage != DIB_RGB_COLORS)
    return 0;
  // The caller's record may hold a larger table than BITMAPINFO declares.
  auto* raw = reinterpret_cast<std::uint8_t*>(info);
  BITMAPINFOHEADER header;
  std::memcpy(&header, raw, sizeof header);
  const int outBits = header.biBitCount;
  // A longer header is accepted, since the colour table is placed by biSize below. The height
  // gives only the direction of the rows; its magnitude is not compared with the bitmap's.
  if (header.biSize < sizeof header || header.biCompression != BI_RGB || !IsDibBitCount(outBits) ||
      header.biWidth != source->Width || header.biHeight == 0)
    return 0;
  if (start >= static_cast<std::uint32_t>(source->Height)) return 0;
  // With 10 rows, start 8 and 5 lines asked for, this gives 2. The check above keeps the
  // subtraction from wrapping.
  const int count = static_cast<int>(std::min<std::uint32_t>(lines, source->Height - start));
  const int stride = DibStride(outBits, source->Width);
  const bool bottomUp = header.biHeight > 0;
  auto* out = static_cast<std::uint8_t*>(bits);

  // Indices are copied as they stand when they fit; other pixels are matched by colour.
  const bool keepIndices = outBits <= 8 && source->BitCount <= outBits;
  std::vector<RGBQUAD> table;
  std::unique_ptr<TColourTable> matcher;
  if (outBits <= 8) {
    const std::size_t size = std::size_t{1} << outBits;
    if (keepIndices) {
      table = source->Colors;
    } else {
      matcher = std::make_unique<TColourTable>(*source, size);
      table = matcher->Table();
    }
    // Pads to the full 2, 16 or 256 entries; the caller must have room for them all, whatever
    // count its header states.
    table.resize(size);
    std::memcpy(raw + header.biSize, table.data(), size * sizeof(RGBQUAD));
  }

  for (int j = 0; j < count; ++j) {
    const int scan = static_cast<int>(start) + j;
    const int y = bottomUp ? source->Height - 1 - scan : scan;
    const std::uint8_t* from = source->Row(y);
    // Placed by j, not by scan: the first line asked for lands at the start of the buffer.
    std::uint8_t* to = out + static_cast<std::size_t>(j) * static_cast<std::size_t>(stride);
    for (int x = 0; x < source->Width; ++x) {
      if (keepIndices) {
        PutIndex(to, x, outBits, IndexAt(from, x, source->BitCount));
      } else if (matcher) {
        PutIndex(to, x, outBits, matcher->IndexOf(ColourAt(*source, from, x)));
      } else {
        PutColour(to, x, outBits, ColourAt(*source, from, x));
      }
    }
  }
  return count;
}

HDC GetDC(HWND window) {
  if (window != 0) return 0;
  // The screen holds no memory bitmap: what is made compatible with it takes its depth.
  auto screen = std::make_unique<TGdiDC>();
  screen->Bitmap = 0;
  const HDC dc = GdiAddObject(std::move(screen));
  ScreenContexts().insert(dc);
  return dc;
}

int ReleaseDC(HWND window, HDC dc) {
  (void)window;
  // Erased before the context is deleted, so a second release of the same handle answers 0 and
  // deletes nothing.
  if (ScreenContexts().erase(dc) == 0) return 0;
  DeleteDC(dc);
  return 1;
}
