#include "pngimage/Drawing.h"

#include <cstdlib>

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

std::uint8_t Blend(unsigned s, unsigned a, unsigned d) {
  return static_cast<std::uint8_t>((s * a + d * (255 - a) + 255) >> 8);
}

}  // namespace

void MaskBlitKeyColor(HDC dc, const void* bits, const BITMAPINFO* info, const TRect& rect,
                      COLORREF key) {
  const BITMAPINFOHEADER& header = info->bmiHeader;
  const int pw = std::abs(header.biWidth);
  const int ph = std::abs(header.biHeight);
  const int w = rect.Right - rect.Left;
  const int h = rect.Bottom - rect.Top;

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
      std::uint8_t* d = work + workStride * static_cast<std::size_t>(y);
      const std::uint8_t* s = PixelRow(y);
      const std::uint8_t* alpha = AlphaRow(y);
      for (int x = 0; x < W; ++x, d += 4, s += 3) {
        const unsigned a = alpha[x];
        d[0] = Blend(s[0], a, d[0]);
        d[1] = Blend(s[1], a, d[1]);
        d[2] = Blend(s[2], a, d[2]);
      }
    }
  } else if ((bitCount == 1 || bitCount == 4 || bitCount == 8) &&
             header.ColourKind == ckGreyAlpha) {
    // The grey sample itself: neither the grey ramp nor the gamma table.
    for (int y = 0; y < H; ++y) {
      std::uint8_t* d = work + workStride * static_cast<std::size_t>(y);
      const std::uint8_t* s = PixelRow(y);
      const std::uint8_t* alpha = AlphaRow(y);
      for (int x = 0; x < W; ++x, d += 4) {
        const unsigned a = alpha[x];
        d[0] = Blend(s[x], a, d[0]);
        d[1] = Blend(s[x], a, d[1]);
        d[2] = Blend(s[x], a, d[2]);
      }
    }
  } else if (bitCount == 1 || bitCount == 4 || bitCount == 8) {
    // Palette colours and their alphas, looked up once per call. An index the palette does
    // not hold raises as the palette chunk does, and so does a picture without a palette;
    // without a transparency chunk every entry is opaque.
    const auto* palette = OwnedChunks.FirstOfClass<TChunkPLTE>();
    const auto* trns = OwnedChunks.FirstOfClass<TChunktRNS>();
    const int entries = palette == nullptr ? 0 : palette->EntryCount;
    std::uint32_t colour[256] = {};
    for (int i = 0; i < entries && i < 256; ++i)
      colour[i] = palette->PaletteEntry(static_cast<std::uint8_t>(i));
    const int depth = header.SampleDepth;
    for (int y = 0; y < H; ++y) {
      std::uint8_t* d = work + workStride * static_cast<std::size_t>(y);
      const std::uint8_t* s = PixelRow(y);
      for (int x = 0; x < W; ++x, d += 4) {
        unsigned i;
        if (depth == 1) {
          i = (s[x >> 3] >> (7 - (x & 7))) & 1u;
        } else if (depth == 2 || depth == 4) {
          i = (x & 1) == 0 ? s[x >> 1] >> 4 : s[x >> 1] & 15u;
        } else {
          i = s[x];
        }
        if (static_cast<int>(i) >= entries) RaiseCodecMessage<EPngError>(kMsgNoSuchPaletteEntry);
        const unsigned a = trns != nullptr ? trns->AlphaTable[i] : 255u;
        const std::uint32_t c = colour[i];
        d[2] = Blend((c >> 16) & 0xFFu, a, d[2]);
        d[1] = Blend((c >> 8) & 0xFFu, a, d[1]);
        d[0] = Blend(c & 0xFFu, a, d[0]);
      }
    }
  }

  StretchBlt(dc, rect.Left, rect.Top, W, H, workDC, 0, 0, W, H, SRCCOPY);
}
