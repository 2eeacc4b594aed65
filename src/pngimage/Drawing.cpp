#include "pngimage/Drawing.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/Canvas.h"
#include "platform/GdiBlit.h"
#include "platform/Graphic.h"
#include "pngimage/ChunkIHDR.h"
#include "pngimage/ChunkPLTE.h"
#include "pngimage/ChunktRNS.h"
#include "pngimage/PngErrors.h"
#include "pngimage/PngImage.h"

BITMAPINFOHEADER BlendDibHeader = {sizeof(BITMAPINFOHEADER), 0, 0, 1, 32, BI_RGB, 0, 0, 0, 0, 0};

TTransparencyKind TPNGObject::TransparencyKind() const {
  const TChunkIHDR& header = HeaderChunk();
  const auto* trns = OwnedChunks.FirstOfClass<TChunktRNS>();
  switch (header.ColourKind) {
    case ckGrey:
    case ckRgb: return trns != nullptr ? tkOneColor : tkNone;
    case ckIndexed:
      if (trns == nullptr) return tkNone;
      return trns->OneColorKey ? tkOneColor : tkPartial;
    case ckGreyAlpha:
    case ckRgbAlpha: return tkPartial;
    default: return tkNone;
  }
}

bool TPNGObject::HasTransparency() const { return TransparencyKind() != tkNone; }

COLORREF TPNGObject::ImageKeyColor() const {
  const auto* trns = OwnedChunks.FirstOfClass<TChunktRNS>();
  return trns != nullptr ? trns->KeyColor() : 0;
}

std::uint8_t* TPNGObject::AlphaRow(std::int32_t y) const {
  const TChunkIHDR& header = HeaderChunk();
  if (header.ColourKind != ckGreyAlpha && header.ColourKind != ckRgbAlpha) return nullptr;
  if (header.AlphaPlane == nullptr) return nullptr;  // an empty picture has no plane
  return header.AlphaPlane + static_cast<std::ptrdiff_t>(y) * header.PixelsWide;
}

std::uint8_t* TPNGObject::PixelRow(std::int32_t y) const {
  const TChunkIHDR& header = HeaderChunk();
  if (header.DibBits == nullptr) return nullptr;
  const std::int64_t fromBottom = static_cast<std::int64_t>(header.PixelsHigh) - 1 - y;
  return header.DibBits + static_cast<std::ptrdiff_t>(header.RowStride * fromBottom);
}

void TPNGObject::RenderToCanvas(TCanvas& canvas, const TRect& rect) {
  if (!HasHeader()) return;
  const TTransparencyKind kind = TransparencyKind();
  const HDC dc = canvas.Handle();
  TChunkIHDR& header = HeaderChunk();
  switch (kind) {
    case tkOneColor:
      MaskBlitKeyColor(dc, header.DibBits, header.DibInfo.AsBitmapInfo(), rect, ImageKeyColor());
      break;
    case tkPartial: BlendPartial(dc, rect); break;
    default:
      StretchDIBits(dc, rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top, 0, 0,
                    static_cast<int>(header.PixelsWide), static_cast<int>(header.PixelsHigh),
                    header.DibBits, header.DibInfo.AsBitmapInfo(), DIB_RGB_COLORS, SRCCOPY);
      break;
  }
}

namespace {

// The work objects of the key-colour road. Whatever was made is released on every way out:
// each bitmap selected out of its context and deleted, then the contexts.
struct MaskBlitObjects {
  struct Slot {
    HDC dc = 0;
    HBITMAP bitmap = 0;
    HGDIOBJ previous = 0;
  };
  Slot picture, keyMask, inverseMask, work;

  MaskBlitObjects() = default;
  MaskBlitObjects(const MaskBlitObjects&) = delete;
  MaskBlitObjects& operator=(const MaskBlitObjects&) = delete;
  ~MaskBlitObjects() {
    for (Slot* s : {&picture, &keyMask, &inverseMask, &work}) {
      SelectObject(s->dc, s->previous);
      DeleteObject(s->bitmap);
    }
    for (Slot* s : {&picture, &keyMask, &inverseMask, &work}) DeleteDC(s->dc);
  }

  static void Make(Slot& slot, HDC reference, HBITMAP bitmap) {
    slot.dc = CreateCompatibleDC(reference);
    slot.bitmap = bitmap;
    slot.previous = SelectObject(slot.dc, bitmap);
  }
};

// One work pixel d := (s x a + d x (255 - a) + 255) >> 8 in blue, green and red, the three
// in 16-bit lanes of one word: each lane's sum stays below 65536 and never carries into the
// next. The fourth byte stays. Alpha 0 gives d and alpha 255 gives s exactly.
void BlendPixel(std::uint8_t* d, std::uint32_t colour, unsigned a) {
  if (a == 0) return;
  const auto lanes = [](std::uint32_t bgr) {
    return (bgr & 0xFFu) | (static_cast<std::uint64_t>(bgr & 0xFF00u) << 8) |
           (static_cast<std::uint64_t>(bgr & 0xFF0000u) << 16);
  };
  std::uint32_t old;
  std::memcpy(&old, d, 4);
  const std::uint64_t v =
      a == 255 ? lanes(colour)
               : (lanes(colour) * a + lanes(old) * (255 - a) + 0x000000FF00FF00FFu) >> 8;
  d[0] = static_cast<std::uint8_t>(v);
  d[1] = static_cast<std::uint8_t>(v >> 16);
  d[2] = static_cast<std::uint8_t>(v >> 32);
}

// A row of work pixels blended with the colours colour(x) (blue, green, red and 0, as a
// word) at their alphas. Four pixels at a time where the processor has the 16-bit vector
// operations; four clear pixels cost a load and a compare, and their colours are not read.
template <class Colour>
void BlendRow(std::uint8_t* work, const Colour& colour, const std::uint8_t* alpha, int n) {
  int x = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i full = _mm_set1_epi16(255);
  const __m128i fourth = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  for (; x + 4 <= n; x += 4) {
    std::uint32_t a4;
    std::memcpy(&a4, alpha + x, 4);
    if (a4 == 0) continue;
    auto* at = reinterpret_cast<__m128i*>(work + 4 * static_cast<std::size_t>(x));
    const __m128i d = _mm_loadu_si128(at);
    alignas(16) const std::uint32_t four[4] = {colour(x), colour(x + 1), colour(x + 2), colour(x + 3)};
    const __m128i s = _mm_load_si128(reinterpret_cast<const __m128i*>(four));
    __m128i blended = s;
    if (a4 != 0xFFFFFFFFu) {
      __m128i a = _mm_cvtsi32_si128(static_cast<int>(a4));
      a = _mm_unpacklo_epi8(a, a);
      a = _mm_unpacklo_epi16(a, a);  // each pixel's alpha in its four bytes
      const __m128i aLow = _mm_unpacklo_epi8(a, zero), aHigh = _mm_unpackhi_epi8(a, zero);
      const auto mix = [&](__m128i s16, __m128i d16, __m128i a16) {
        const __m128i sum = _mm_add_epi16(
            _mm_add_epi16(_mm_mullo_epi16(s16, a16), _mm_mullo_epi16(d16, _mm_sub_epi16(full, a16))),
            full);
        return _mm_srli_epi16(sum, 8);
      };
      blended = _mm_packus_epi16(mix(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero), aLow),
                                 mix(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero), aHigh));
    }
    _mm_storeu_si128(at, _mm_or_si128(_mm_andnot_si128(fourth, blended), _mm_and_si128(fourth, d)));
  }
#endif
  for (; x < n; ++x) {
    if (alpha[x] != 0) BlendPixel(work + 4 * static_cast<std::size_t>(x), colour(x), alpha[x]);
  }
}

}  // namespace

void MaskBlitKeyColor(HDC dc, const void* bits, const BITMAPINFO* info, const TRect& rect,
                      COLORREF key) {
  const BITMAPINFOHEADER& header = info->bmiHeader;
  const int pw = std::abs(header.biWidth);
  const int ph = std::abs(header.biHeight);
  const int w = rect.Right - rect.Left;
  const int h = rect.Bottom - rect.Top;
  // A picture without pixels has nothing to lay over the destination; the masks would still
  // clear the whole rectangle to black.
  if (pw == 0 || ph == 0) return;

  MaskBlitObjects o;
  // The picture at its own size, in the destination's format.
  MaskBlitObjects::Make(o.picture, dc,
                        CreateDIBitmap(dc, &header, CBM_INIT, bits, info, DIB_RGB_COLORS));
  MaskBlitObjects::Make(o.keyMask, dc, CreateBitmap(w, h, 1, 1, nullptr));
  MaskBlitObjects::Make(o.inverseMask, dc, CreateBitmap(w, h, 1, 1, nullptr));
  MaskBlitObjects::Make(o.work, dc, CreateCompatibleBitmap(dc, w, h));

  // Key-coloured pixels become 1 in the key mask, 0 in the inverse mask.
  const COLORREF previousBk = SetBkColor(o.picture.dc, key);
  StretchBlt(o.keyMask.dc, 0, 0, w, h, o.picture.dc, 0, 0, pw, ph, SRCCOPY);
  SetBkColor(o.picture.dc, previousBk);
  BitBlt(o.inverseMask.dc, 0, 0, w, h, o.keyMask.dc, 0, 0, NOTSRCCOPY);

  // The destination where the key is, black elsewhere (a new context's white background
  // makes mask bits 1 keep everything, its black text makes bits 0 clear everything)...
  BitBlt(o.work.dc, 0, 0, w, h, dc, rect.Left, rect.Top, SRCCOPY);
  BitBlt(o.work.dc, 0, 0, w, h, o.keyMask.dc, 0, 0, SRCAND);
  // ...then the picture, black where the key is, laid over it.
  StretchBlt(o.picture.dc, 0, 0, pw, ph, o.inverseMask.dc, 0, 0, w, h, SRCAND);
  StretchBlt(o.work.dc, 0, 0, w, h, o.picture.dc, 0, 0, pw, ph, SRCPAINT);
  BitBlt(dc, rect.Left, rect.Top, w, h, o.work.dc, 0, 0, SRCCOPY);
}

void TPNGObject::BlendPartial(HDC dc, const TRect& rect) const {
  const TChunkIHDR& header = HeaderChunk();
  const int W = static_cast<int>(header.PixelsWide);
  const int H = static_cast<int>(header.PixelsHigh);
  // An empty picture has nothing to blend; a work bitmap of no pixels cannot be made, and
  // that is no shortage of resources.
  if (W == 0 || H == 0) return;

  BlendDibHeader.biWidth = W;
  BlendDibHeader.biHeight = -H;
  BITMAPINFO workInfo{};
  workInfo.bmiHeader = BlendDibHeader;

  const HDC workDC = CreateCompatibleDC(0);
  if (workDC == 0) RaiseCodecMessage<EPNGOutMemory>(kMsgOutOfResources);
  void* bits = nullptr;
  const HBITMAP section = CreateDIBSection(workDC, &workInfo, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (section == 0 || bits == nullptr) {
    if (section != 0) DeleteObject(section);
    DeleteDC(workDC);
    RaiseCodecMessage<EPNGOutMemory>(kMsgOutOfResources);
  }
  struct Release {
    HDC dc;
    HBITMAP section;
    HGDIOBJ previous;
    ~Release() {
      SelectObject(dc, previous);
      DeleteObject(section);
      DeleteDC(dc);
    }
  } release{workDC, section, SelectObject(workDC, section)};

  StretchBlt(workDC, 0, 0, W, H, dc, rect.Left, rect.Top, W, H, SRCCOPY);

  auto* work = static_cast<std::uint8_t*>(bits);
  const int bitCount = header.DibInfo.bmiHeader.biBitCount;
  const std::size_t workStride = 4 * static_cast<std::size_t>(W);
  if (bitCount == 24 && header.AlphaPlane != nullptr) {
    for (int y = 0; y < H; ++y) {
      const std::uint8_t* s = PixelRow(y);
      const auto colour = [s](int x) {
        const std::uint8_t* p = s + 3 * static_cast<std::size_t>(x);
        return p[0] | (p[1] << 8) | (static_cast<std::uint32_t>(p[2]) << 16);
      };
      BlendRow(work + workStride * static_cast<std::size_t>(y), colour, AlphaRow(y), W);
    }
  } else if ((bitCount == 1 || bitCount == 4 || bitCount == 8) &&
             header.ColourKind == ckGreyAlpha) {
    // The grey sample itself: neither the grey ramp nor the gamma table.
    for (int y = 0; y < H; ++y) {
      const std::uint8_t* s = PixelRow(y);
      const auto colour = [s](int x) { return s[x] * 0x010101u; };
      BlendRow(work + workStride * static_cast<std::size_t>(y), colour, AlphaRow(y), W);
    }
  } else if (bitCount == 1 || bitCount == 4 || bitCount == 8) {
    // Palette colours and their alphas, looked up once per call. An index the palette does
    // not hold raises as the palette chunk does, and so does a picture without a palette;
    // without a transparency chunk every entry is opaque.
    const auto* palette = OwnedChunks.FirstOfClass<TChunkPLTE>();
    const auto* trns = OwnedChunks.FirstOfClass<TChunktRNS>();
    const int entries = palette == nullptr ? 0 : palette->EntryCount;
    std::uint32_t entry[256] = {};
    for (int i = 0; i < entries && i < 256; ++i)
      entry[i] = palette->PaletteEntry(static_cast<std::uint8_t>(i));
    // Every index is checked, clear pixels' too, before the row is blended.
    std::vector<std::uint32_t> colours(static_cast<std::size_t>(W));
    std::vector<std::uint8_t> alphas(static_cast<std::size_t>(W));
    const auto colour = [&colours](int x) { return colours[static_cast<std::size_t>(x)]; };
    const int depth = header.SampleDepth;
    for (int y = 0; y < H; ++y) {
      const std::uint8_t* s = PixelRow(y);
      for (int x = 0; x < W; ++x) {
        unsigned i;
        if (depth == 1) {
          i = (s[x >> 3] >> (7 - (x & 7))) & 1u;
        } else if (depth == 2 || depth == 4) {
          i = (x & 1) == 0 ? s[x >> 1] >> 4 : s[x >> 1] & 15u;
        } else {
          i = s[x];
        }
        if (static_cast<int>(i) >= entries) RaiseCodecMessage<EPngError>(kMsgNoSuchPaletteEntry);
        colours[x] = entry[i];
        alphas[x] = trns != nullptr ? trns->AlphaTable[i] : 255;
      }
      BlendRow(work + workStride * static_cast<std::size_t>(y), colour, alphas.data(), W);
    }
  }

  StretchBlt(dc, rect.Left, rect.Top, W, H, workDC, 0, 0, W, H, SRCCOPY);
}
