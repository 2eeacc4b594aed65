/*
 * Copies pixels between bitmaps selected into device contexts, or from a caller's DIB into one,
 * converting format, combining with the target and scaling by nearest pixel. A blit first reduces
 * both sides to a Plane, then builds a Translator for that pair, and Transfer clips and maps the
 * two axes before it walks the rows. The calls that create bitmaps share AddBitmap, which enters
 * the result in the handle table. Planes and translators only borrow pixels and colour tables, so
 * they live on the stack of a single call. Colours set on a context matter only to blits that
 * start afterwards.
 */
#include "platform/GdiBlit.h"

#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "platform/SizeCheck.h"

namespace {

// Pixels as the blits see them, whether a bitmap of the handle table or a caller's DIB.
struct Plane {
  // Borrowed from the bitmap or the caller's DIB; the plane never frees it.
  std::uint8_t* bits = nullptr;
  int width = 0;
  int height = 0;
  int bitCount = 0;
  int stride = 0;
  bool topDown = false;
  const RGBQUAD* colors = nullptr;  // 1, 4 and 8 bits
  int colorCount = 0;
  // A one-bit device-dependent bitmap: it takes the contexts' colours, not a table.
  bool monoDdb = false;

  // The caller keeps y within 0 to height - 1, as nothing is checked here; MapAxis sees to that
  // for blits. In a bottom-up plane of 10 rows, y = 0 is memory row 9.
  std::uint8_t* Row(int y) const {
    const int memoryRow = topDown ? y : height - 1 - y;
    return bits + static_cast<std::size_t>(memoryRow) * static_cast<std::size_t>(stride);
  }
  bool Indexed() const { return bitCount <= 8; }
  // The bits one pixel occupies, 15 for 4-bit pixels. Depth 32 has its own case because shifting a
  // 32-bit value by 32 is undefined.
  std::uint32_t Mask() const {
    return bitCount >= 32 ? 0xFFFFFFFFu : (std::uint32_t{1} << bitCount) - 1;
  }
};

// The plane points into the bitmap's pixels and its Colors vector, so neither may be replaced or
// freed while the plane is in use.
Plane PlaneOf(TGdiBitmap& bitmap) {
  Plane p;
  p.bits = bitmap.Bits();
  p.width = bitmap.Width;
  p.height = bitmap.Height;
  p.bitCount = bitmap.BitCount;
  p.stride = bitmap.Stride;
  p.topDown = bitmap.TopDown;
  p.colors = bitmap.Colors.data();
  p.colorCount = static_cast<int>(bitmap.Colors.size());
  p.monoDdb = bitmap.BitCount == 1 && !bitmap.IsDibSection;
  return p;
}

bool SupportedBitCount(int b) { return b == 1 || b == 4 || b == 8 || b == 24 || b == 32; }

// A caller's DIB: header, colour table right after it, pixels elsewhere.
bool DibPlane(const void* bits, const BITMAPINFO* info, Plane& p) {
  if (bits == nullptr || info == nullptr) return false;
  const auto* raw = reinterpret_cast<const std::uint8_t*>(info);
  BITMAPINFOHEADER h;
  std::memcpy(&h, raw, sizeof h);
  if (h.biSize < sizeof h || h.biCompression != BI_RGB || !SupportedBitCount(h.biBitCount))
    return false;
  // The smallest 32-bit height has no positive counterpart, so it is refused before the negation
  // below.
  if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == std::numeric_limits<std::int32_t>::min())
    return false;
  p.width = h.biWidth;
  p.height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  p.topDown = h.biHeight < 0;
  p.bitCount = h.biBitCount;
  p.stride = DibStride(p.bitCount, p.width);
  // Refuses a row too long for an int or an image that ImageBytes will not size, before the pixel
  // pointer is stored.
  if (p.stride < 0 || !ImageBytes(p.stride, p.height, 1)) return false;
  // The pixels are only read; the plane type serves writing too.
  p.bits = static_cast<std::uint8_t*>(const_cast<void*>(bits));
  if (p.bitCount <= 8) {
    const int full = 1 << p.bitCount;
    // Zero or an oversized count means a full table: a 4-bit DIB has 16 entries for biClrUsed 0 or
    // 300, but 5 for biClrUsed 5.
    p.colorCount = h.biClrUsed == 0 || h.biClrUsed > static_cast<std::uint32_t>(full)
                       ? full
                       : static_cast<int>(h.biClrUsed);
    // The table starts after biSize bytes, not after a fixed 40, so longer headers work too. It
    // stays in the caller's record.
    p.colors = reinterpret_cast<const RGBQUAD*>(raw + h.biSize);
  }
  return true;
}

// Returns an index for depths up to 8 and the raw colour bytes above. The leftmost pixel sits in
// the highest bits of a byte: at 1 bit, x = 10 is byte 1 shifted right by 5; at 4 bits, even x is
// the high half. A 32-bit pixel keeps its fourth byte.
std::uint32_t ReadPixel(const std::uint8_t* row, int x, int bitCount) {
  switch (bitCount) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    case 4: return (row[x >> 1] >> ((x & 1) != 0 ? 0 : 4)) & 15u;
    case 8: return row[x];
    case 24: {
      const std::uint8_t* p = row + 3 * static_cast<std::size_t>(x);
      return p[0] | (p[1] << 8) | (static_cast<std::uint32_t>(p[2]) << 16);
    }
    default: {
      std::uint32_t v;
      std::memcpy(&v, row + 4 * static_cast<std::size_t>(x), 4);
      return v;
    }
  }
}

// Counterpart of ReadPixel. Below 8 bits the neighbours sharing the byte are preserved, and bits
// of v beyond the pixel's width are dropped, so a 32-bit value can go straight into a 24-bit row.
void WritePixel(std::uint8_t* row, int x, int bitCount, std::uint32_t v) {
  switch (bitCount) {
    case 1: {
      const std::uint8_t bit = static_cast<std::uint8_t>(0x80u >> (x & 7));
      if ((v & 1u) != 0) {
        row[x >> 3] |= bit;
      } else {
        row[x >> 3] &= static_cast<std::uint8_t>(~bit);
      }
      break;
    }
    case 4: {
      std::uint8_t& b = row[x >> 1];
      b = (x & 1) != 0 ? static_cast<std::uint8_t>((b & 0xF0u) | (v & 15u))
                       : static_cast<std::uint8_t>((b & 0x0Fu) | ((v & 15u) << 4));
      break;
    }
    case 8: row[x] = static_cast<std::uint8_t>(v); break;
    case 24: {
      std::uint8_t* p = row + 3 * static_cast<std::size_t>(x);
      p[0] = static_cast<std::uint8_t>(v);
      p[1] = static_cast<std::uint8_t>(v >> 8);
      p[2] = static_cast<std::uint8_t>(v >> 16);
      break;
    }
    default: std::memcpy(row + 4 * static_cast<std::size_t>(x), &v, 4); break;
  }
}

// Colours travel as the bytes of a 24- or 32-bit pixel: blue low, then green, then red.
std::uint32_t QuadValue(const RGBQUAD& q) {
  // rgbReserved is left out, so table colours have a zero fourth byte and compare equal to
  // ColorValue results.
  return q.rgbBlue | (q.rgbGreen << 8) | (static_cast<std::uint32_t>(q.rgbRed) << 16);
}
std::uint32_t ColorValue(COLORREF c) {
  // Swaps red and blue: pure red is 0x0000FF as a COLORREF and 0xFF0000 as a pixel value.
  return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}

// Smallest squared distance over red, green and blue. The strict comparison lets the first of
// equally near entries win, and an empty table yields 0.
int NearestEntry(const Plane& p, std::uint32_t value) {
  const int r = (value >> 16) & 0xFF, g = (value >> 8) & 0xFF, b = value & 0xFF;
  int best = 0;
  int bestDistance = std::numeric_limits<int>::max();
  for (int i = 0; i < p.colorCount; ++i) {
    const int dr = p.colors[i].rgbRed - r, dg = p.colors[i].rgbGreen - g,
              db = p.colors[i].rgbBlue - b;
    const int distance = dr * dr + dg * dg + db * db;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
  }
  return best;
}

// Turns a source pixel into a destination pixel.
class Translator {
 public:
  // `sourceBk` is the source context's background colour (unused for DIBs); `destBk` and
  // `destText` those of the destination context.
  Translator(const Plane& src, bool srcIsDib, COLORREF sourceBk, const Plane& dst,
             COLORREF destBk, COLORREF destText)
      : dst_(dst) {
    // An indexed source has at most 256 values, so each is translated once here. The table spans
    // the full bit depth, not just the colours supplied, so whatever index ReadPixel returns is in
    // range.
    if (src.Indexed()) {
      kind_ = Kind::Table;
      const int n = 1 << src.bitCount;
      table_.resize(static_cast<std::size_t>(n));
      // With identical tables, indexes pass through unchanged; a nearest-colour search would fold
      // duplicate colours onto the first one. The zero-count test keeps memcmp away from tables
      // that may be null.
      const bool sameTable = dst.Indexed() && dst.bitCount == src.bitCount &&
                             dst.colorCount == src.colorCount &&
                             (src.colorCount == 0 ||
                              std::memcmp(dst.colors, src.colors,
                                          sizeof(RGBQUAD) * static_cast<std::size_t>(
                                                                src.colorCount)) == 0);
      for (int i = 0; i < n; ++i) {
        const auto index = static_cast<std::uint32_t>(i);
        // Between two one-bit planes the bits are copied as they are, even if their tables differ.
        if ((src.bitCount == 1 && dst.bitCount == 1) || sameTable) {
          table_[index] = index;
          continue;
        }
        std::uint32_t colour = 0;
        if (src.monoDdb) {
          // In a one-bit device-dependent source, 0 bits take the destination's text colour and 1
          // bits its background colour.
          colour = ColorValue(i == 0 ? destText : destBk);
        } else if (i < src.colorCount) {
          // An index past the end of a short table stays 0, black.
          colour = QuadValue(src.colors[i]);
        }
        // Between contexts, a one-bit device-dependent target gets 1 where the colour equals the
        // source's background and 0 elsewhere. A DIB source goes by brightness instead.
        table_[index] = dst.monoDdb && !srcIsDib ? (colour == ColorValue(sourceBk) ? 1u : 0u)
                                                 : FromColour(colour);
      }
    } else if (!dst.Indexed()) {
      // Both sides are 24 or 32 bits and share the byte order, so no conversion is needed; going
      // from 24 to 32 leaves the fourth byte 0.
      kind_ = Kind::Same;
    } else if (dst.monoDdb && !srcIsDib) {
      kind_ = Kind::ToMonoByKey;
      key_ = ColorValue(sourceBk);
    } else if (dst.monoDdb) {
      kind_ = Kind::ToMonoNearest;
    } else {
      kind_ = Kind::ToNearest;
    }
  }

  std::uint32_t operator()(std::uint32_t s) const {
    switch (kind_) {
      case Kind::Table: return table_[s];
      case Kind::Same: return s;
      // The fourth byte of a 32-bit pixel is masked off, since the key has none and the match
      // would otherwise fail.
      case Kind::ToMonoByKey: return (s & 0xFFFFFFu) == key_ ? 1u : 0u;
      case Kind::ToMonoNearest: return MonoNearest(s);
      // Searches the whole table for each pixel, the slowest path here.
      case Kind::ToNearest: return static_cast<std::uint32_t>(NearestEntry(dst_, s));
    }
    return s;
  }

 private:
  enum class Kind { Table, Same, ToMonoByKey, ToMonoNearest, ToNearest };

  static std::uint32_t MonoNearest(std::uint32_t v) {
    // The channel sum runs from 0 to 765 and splits at about half: grey 128 sums to 384 and gives
    // 1, grey 127 sums to 381 and gives 0.
    const unsigned sum = (v & 0xFFu) + ((v >> 8) & 0xFFu) + ((v >> 16) & 0xFFu);
    return sum >= 383 ? 1u : 0u;
  }

  // A colour from a table (fourth byte 0) into the destination's format.
  std::uint32_t FromColour(std::uint32_t colour) const {
    if (!dst_.Indexed()) return colour;
    if (dst_.monoDdb) return MonoNearest(colour);
    return static_cast<std::uint32_t>(NearestEntry(dst_, colour));
  }

  // A reference, so the destination plane must outlive the translator.
  const Plane& dst_;
  Kind kind_ = Kind::Same;
  std::vector<std::uint32_t> table_;
  std::uint32_t key_ = 0;
};

// Transfer relies on this check: its switch handles SRCPAINT as the default case.
bool KnownRop(std::uint32_t rop) {
  return rop == SRCCOPY || rop == NOTSRCCOPY || rop == SRCAND || rop == SRCPAINT;
}

// The operation is a template parameter, so its choice is settled at compile time, not per pixel.
// The two column lists have equal length and pair up by position.
template <std::uint32_t Rop>
void CombineRow(const Plane& dst, std::uint8_t* drow, const Plane& src, const std::uint8_t* srow,
                const Translator& translate, const std::vector<int>& destColumns,
                const std::vector<int>& sourceColumns) {
  const std::uint32_t mask = dst.Mask();
  for (std::size_t i = 0; i < destColumns.size(); ++i) {
    const std::uint32_t s = translate(ReadPixel(srow, sourceColumns[i], src.bitCount));
    std::uint32_t v;
    if constexpr (Rop == SRCCOPY) {
      v = s;
    } else if constexpr (Rop == NOTSRCCOPY) {
      // Inversion would set bits beyond the pixel; the mask keeps a 4-bit 3 at 12.
      v = ~s & mask;
    } else {
      // On an indexed destination, AND and OR combine table indexes, not colours.
      const std::uint32_t d = ReadPixel(drow, destColumns[i], dst.bitCount);
      v = Rop == SRCAND ? (d & s) : (d | s);
    }
    WritePixel(drow, destColumns[i], dst.bitCount, v);
  }
}

// Destination pixel i of a run of `destLength` maps to source pixel `sourceStart` + this.
int NearestSource(int i, int destLength, int sourceLength, bool mirrored) {
  // Samples at the centre of each destination pixel: shrinking 4 to 2 picks source pixels 1 and 3,
  // enlarging 2 to 4 picks 0, 0, 1, 1, and equal lengths give i itself. The result stays below
  // sourceLength; 64-bit arithmetic keeps the product from overflowing.
  const auto j = static_cast<int>((2 * static_cast<std::int64_t>(i) + 1) * sourceLength /
                                  (2 * static_cast<std::int64_t>(destLength)));
  return mirrored ? sourceLength - 1 - j : j;
}

// One axis: the clipped destination positions and their source positions.
void MapAxis(int destStart, int destLength, int destLimit, int sourceStart, int sourceLength,
             int sourceLimit, bool mirrored, std::vector<int>& dest, std::vector<int>& source) {
  // Walks the unclipped run so that clipping never changes the scale. With destStart -2, both
  // lengths 5 and sourceStart 0, destinations 0, 1, 2 take sources 2, 3, 4.
  dest.clear();
  source.clear();
  for (int i = 0; i < destLength; ++i) {
    const std::int64_t d = static_cast<std::int64_t>(destStart) + i;
    if (d < 0 || d >= destLimit) continue;
    const std::int64_t s =
        static_cast<std::int64_t>(sourceStart) + NearestSource(i, destLength, sourceLength, mirrored);
    // A position whose source falls outside the bitmap is dropped, leaving that destination pixel
    // untouched.
    if (s < 0 || s >= sourceLimit) continue;
    dest.push_back(static_cast<int>(d));
    source.push_back(static_cast<int>(s));
  }
}

// A rectangle's start and length with a negative length turned round; false when empty.
bool Normalise(int& start, int& length, bool& mirrored) {
  // Start 10 with length -4 becomes start 6 with length 4, the same span running the other way.
  if (length == 0) return false;
  if (length < 0) {
    if (length == std::numeric_limits<int>::min()) return false;
    start += length;
    length = -length;
    // Toggled, not set, because source and destination share one flag per axis: two negative
    // lengths cancel out.
    mirrored = !mirrored;
  }
  return true;
}

// Source rectangle rows are counted from the top here.
bool Transfer(const Plane& dst, int x, int y, int w, int h, Plane src, int sx, int sy, int sw,
              int sh, std::uint32_t rop, const Translator& translate) {
  // An unknown operation is the only failure; empty or fully clipped rectangles draw nothing and
  // still succeed.
  if (!KnownRop(rop)) return false;
  bool mirrorX = false, mirrorY = false;
  if (!Normalise(x, w, mirrorX) || !Normalise(sx, sw, mirrorX) || !Normalise(y, h, mirrorY) ||
      !Normalise(sy, sh, mirrorY))
    return true;
  if (dst.bits == nullptr || src.bits == nullptr) return true;

  // A blit within one bitmap reads what it has not yet written.
  std::vector<std::uint8_t> snapshot;
  // src is this function's own copy, so redirecting it to the snapshot does not affect the
  // caller's plane. Without the snapshot, shifting a picture one pixel right would smear its first
  // column across the row.
  if (src.bits == dst.bits) {
    snapshot.assign(src.bits, src.bits + static_cast<std::size_t>(src.stride) *
                                             static_cast<std::size_t>(src.height));
    src.bits = snapshot.data();
  }

  std::vector<int> destColumns, sourceColumns, destRows, sourceRows;
  MapAxis(x, w, dst.width, sx, sw, src.width, mirrorX, destColumns, sourceColumns);
  MapAxis(y, h, dst.height, sy, sh, src.height, mirrorY, destRows, sourceRows);
  // The straight copy below calls front() on both column lists, so they must not be empty. Empty
  // row lists need no test, as the loop simply does not run.
  if (destColumns.empty()) return true;

  // Equal depths of 24 or more need no translation, so whole runs can be copied as bytes. Vertical
  // mirroring or scaling is no obstacle, since each row is looked up separately.
  const bool straightCopy = rop == SRCCOPY && w == sw && !mirrorX &&
                            src.bitCount == dst.bitCount && src.bitCount >= 24;
  const std::size_t bytesPerPixel = static_cast<std::size_t>(dst.bitCount / 8);
  for (std::size_t r = 0; r < destRows.size(); ++r) {
    std::uint8_t* drow = dst.Row(destRows[r]);
    const std::uint8_t* srow = src.Row(sourceRows[r]);
    if (straightCopy) {
      // Equal widths map columns one to one, so the clipped run is contiguous.
      std::memcpy(drow + bytesPerPixel * static_cast<std::size_t>(destColumns.front()),
                  srow + bytesPerPixel * static_cast<std::size_t>(sourceColumns.front()),
                  bytesPerPixel * destColumns.size());
      continue;
    }
    switch (rop) {
      case SRCCOPY:
        CombineRow<SRCCOPY>(dst, drow, src, srow, translate, destColumns, sourceColumns);
        break;
      case NOTSRCCOPY:
        CombineRow<NOTSRCCOPY>(dst, drow, src, srow, translate, destColumns, sourceColumns);
        break;
      case SRCAND:
        CombineRow<SRCAND>(dst, drow, src, srow, translate, destColumns, sourceColumns);
        break;
      default:
        CombineRow<SRCPAINT>(dst, drow, src, srow, translate, destColumns, sourceColumns);
        break;
    }
  }
  return true;
}

// The context and the bitmap selected into it.
struct Surface {
  TGdiDC* dc = nullptr;
  TGdiBitmap* bitmap = nullptr;
};

// Fails if the handle is not a device context or its selected bitmap no longer exists. The
// pointers belong to the handle table.
bool SurfaceOf(HDC handle, Surface& s) {
  s.dc = GdiObjectAs<TGdiDC>(handle);
  if (s.dc == nullptr) return false;
  s.bitmap = GdiObjectAs<TGdiBitmap>(s.dc->Bitmap);
  return s.bitmap != nullptr;
}

HBITMAP AddBitmap(int width, int height, int bitCount, bool dibSection,
                  std::vector<RGBQUAD> colors) {
  if (width <= 0 || height <= 0) return 0;
  auto bitmap = std::make_unique<TGdiBitmap>();
  bitmap->Width = width;
  bitmap->Height = height;
  bitmap->BitCount = bitCount;
  bitmap->TopDown = true;
  bitmap->IsDibSection = dibSection;
  bitmap->Stride = DibStride(bitCount, width);
  bitmap->Colors = std::move(colors);
  // Leaving here frees the half-built bitmap; nothing has entered the handle table yet.
  if (bitmap->Stride < 0 || !bitmap->AllocateBits()) return 0;
  return GdiAddObject(std::move(bitmap));
}

std::vector<RGBQUAD> MonoColors() { return {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}}; }

}  // namespace

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
  const auto* context = GdiObjectAs<TGdiDC>(dc);
  if (context == nullptr) return 0;
  const auto* selected = GdiObjectAs<TGdiBitmap>(context->Bitmap);
  if (selected == nullptr) return AddBitmap(width, height, context->DeviceBitsPixel, false, {});
  // A new memory context holds the stock bitmap, so it yields one-bit bitmaps until something else
  // is selected. With a 24-bit section selected, the result is 24-bit.
  if (selected->Stock || (selected->BitCount == 1 && !selected->IsDibSection))
    return AddBitmap(width, height, 1, false, MonoColors());
  // A device-dependent bitmap of the selected one's format; indexed ones keep its colours.
  return AddBitmap(width, height, selected->BitCount, false,
                   selected->BitCount <= 8 ? selected->Colors : std::vector<RGBQUAD>{});
}

HBITMAP CreateBitmap(int width, int height, unsigned planes, unsigned bitCount,
                     const void* bits) {
  if (planes != 1 || bitCount != 1) return 0;
  const HBITMAP handle = AddBitmap(width, height, 1, false, MonoColors());
  // Without initial bits the bitmap stays zeroed.
  if (handle == 0 || bits == nullptr) return handle;
  auto* bitmap = GdiObjectAs<TGdiBitmap>(handle);
  // The caller's rows are padded to 16-bit words, the bitmap's to 32-bit ones, so rows are copied
  // one at a time: width 10 advances 2 bytes in the source and 4 in the bitmap.
  const std::size_t given = static_cast<std::size_t>((width + 15) / 16 * 2);
  const auto* source = static_cast<const std::uint8_t*>(bits);
  for (int y = 0; y < height; ++y)
    std::memcpy(bitmap->Row(y), source + given * static_cast<std::size_t>(y),
                static_cast<std::size_t>((width + 7) / 8));
  return handle;
}

HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, std::uint32_t init,
                       const void* bits, const BITMAPINFO* info, std::uint32_t usage) {
  if (header == nullptr || usage != DIB_RGB_COLORS) return 0;
  if (header->biHeight == std::numeric_limits<std::int32_t>::min()) return 0;
  const int height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
  // The header supplies only the size; the depth comes from the context, as in
  // CreateCompatibleBitmap.
  const HBITMAP handle = CreateCompatibleBitmap(dc, header->biWidth, height);
  if (handle == 0 || (init & CBM_INIT) == 0) return handle;
  Plane source;
  // A DIB that cannot be read still leaves the caller a zeroed bitmap to delete.
  if (!DibPlane(bits, info, source)) return handle;
  const Plane dest = PlaneOf(*GdiObjectAs<TGdiBitmap>(handle));
  // For a DIB source the translator consults none of these three colours.
  const Translator translate(source, true, 0, dest, 0x00FFFFFF, 0);
  // The size comes from header and the pixels from info, so a difference between the two stretches
  // the picture.
  Transfer(dest, 0, 0, dest.width, dest.height, source, 0, 0, source.width, source.height,
           SRCCOPY, translate);
  return handle;
}

namespace {

// The member pointer picks which colour to change. The old value is returned so that a caller can
// put it back.
COLORREF SetContextColour(HDC dc, COLORREF TGdiDC::*which, COLORREF color) {
  auto* context = GdiObjectAs<TGdiDC>(dc);
  if (context == nullptr) return CLR_INVALID;
  const COLORREF old = context->*which;
  context->*which = color;
  return old;
}

}  // namespace

// This colour has two roles: on a destination it paints the 1 bits of a one-bit device-dependent
// source, and on a source it is the colour that becomes 1 in such a target.
COLORREF SetBkColor(HDC dc, COLORREF color) { return SetContextColour(dc, &TGdiDC::BkColor, color); }

COLORREF SetTextColor(HDC dc, COLORREF color) {
  return SetContextColour(dc, &TGdiDC::TextColor, color);
}

bool BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX,
            int sourceY, std::uint32_t rop) {
  // With equal lengths NearestSource returns its own index, so this is a plain unscaled copy.
  return StretchBlt(dest, x, y, width, height, source, sourceX, sourceY, width, height, rop);
}

bool StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX,
                int sourceY, int sourceWidth, int sourceHeight, std::uint32_t rop) {
  Surface d, s;
  if (!SurfaceOf(dest, d) || !SurfaceOf(source, s)) return false;
  const Plane dp = PlaneOf(*d.bitmap);
  const Plane sp = PlaneOf(*s.bitmap);
  // The false holds even when the selected bitmap is a DIB section: what counts is that the source
  // comes through a context, so its background colour acts as the key.
  const Translator translate(sp, false, s.dc->BkColor, dp, d.dc->BkColor, d.dc->TextColor);
  return Transfer(dp, x, y, width, height, sp, sourceX, sourceY, sourceWidth, sourceHeight, rop,
                  translate);
}

int StretchDIBits(HDC dc, int x, int y, int width, int height, int sourceX, int sourceY,
                  int sourceWidth, int sourceHeight, const void* bits, const BITMAPINFO* info,
                  std::uint32_t usage, std::uint32_t rop) {
  Surface d;
  Plane source;
  if (usage != DIB_RGB_COLORS || !SurfaceOf(dc, d) || !DibPlane(bits, info, source)) return 0;
  // A bottom-up DIB counts its source rows from the bottom.
  if (!source.topDown) {
    // Converts to rows counted from the top: in a DIB 10 rows high, sourceY 2 with sourceHeight 3
    // gives 5, that is rows 5 to 7.
    const std::int64_t top = static_cast<std::int64_t>(source.height) - sourceY - sourceHeight;
    if (top < std::numeric_limits<int>::min() || top > std::numeric_limits<int>::max()) return 0;
    sourceY = static_cast<int>(top);
  }
  const Plane dest = PlaneOf(*d.bitmap);
  const Translator translate(source, true, 0, dest, d.dc->BkColor, d.dc->TextColor);
  if (!Transfer(dest, x, y, width, height, source, sourceX, sourceY, sourceWidth, sourceHeight,
                rop, translate))
    return 0;
  // Reports the source rows asked for, even if clipping drew fewer.
  return sourceHeight < 0 ? -sourceHeight : sourceHeight;
}
