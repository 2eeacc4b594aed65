#include "pngimage/Convert.h"

#include <cstdlib>
#include <memory>

#include "platform/Bmp.h"
#include "platform/Exception.h"
#include "platform/GdiBlit.h"
#include "platform/GdiPalette.h"
#include "pngimage/ChunkIDAT.h"
#include "pngimage/ChunkIHDR.h"
#include "pngimage/ChunkPLTE.h"
#include "pngimage/ChunktRNS.h"
#include "pngimage/PngErrors.h"
#include "pngimage/PngImage.h"

namespace {

constexpr const char* kInvalidBitmap = "Bitmap image is not valid";

}  // namespace

void HeaderFromBitmap(TChunkIHDR& header, HBITMAP handle, const BITMAP& record) {
  const bool paletted = record.bmBitsPixel < 16;
  header.PixelsWide = static_cast<std::uint32_t>(record.bmWidth);
  header.PixelsHigh = static_cast<std::uint32_t>(std::llabs(record.bmHeight));
  header.SampleDepth = paletted ? static_cast<std::uint8_t>(record.bmBitsPixel) : 8;
  header.ColourKind = paletted ? ckIndexed : ckRgb;
  header.CompressionCode = 0;
  header.InterlaceCode = 0;
  header.AllocateBitmap();
  if (header.DibBits == nullptr) return;  // no rows or no columns
  // The graphics interface converts the pixels into the picture's format and, for a
  // palette picture, fills its colour table with the bitmap's colours.
  const HDC dc = CreateCompatibleDC(0);
  const int copied = GetDIBits(dc, handle, 0, header.PixelsHigh, header.DibBits,
                               reinterpret_cast<BITMAPINFO*>(&header.DibInfo), DIB_RGB_COLORS);
  DeleteDC(dc);
  if (copied != static_cast<int>(header.PixelsHigh)) throw EInvalidGraphic(kInvalidBitmap);
}

void TPNGObject::ImportBitmapHandle(HBITMAP handle, bool transparent, COLORREF colour) {
  BITMAP record;
  const bool described = GetObject(handle, sizeof record, &record) != 0 &&
                         GdiObjectAs<TGdiBitmap>(handle) != nullptr;
  // An empty bitmap has no handle: there is no picture to take. Any other handle that is
  // no bitmap leaves the image as it was.
  if (!described && handle != 0) throw EInvalidGraphic(kInvalidBitmap);
  EmptyChunkList();
  if (!described) return;
  const bool paletted = record.bmBitsPixel < 16;

  auto header = std::make_unique<TChunkIHDR>(this);
  auto palette = paletted ? std::make_unique<TChunkPLTE>(this) : nullptr;
  auto key = transparent ? std::make_unique<TChunktRNS>(this) : nullptr;
  auto data = std::make_unique<TChunkIDAT>(this);
  auto end = std::make_unique<TChunkIEND>(this);
  TChunkIHDR& h = *header;
  TChunkPLTE* plte = palette.get();
  TChunktRNS* trns = key.get();
  AppendChunk(std::move(header));
  if (plte != nullptr) AppendChunk(std::move(palette));
  if (trns != nullptr) AppendChunk(std::move(key));
  AppendChunk(std::move(data));
  AppendChunk(std::move(end));

  try {
    HeaderFromBitmap(h, handle, record);
    if (plte != nullptr) plte->EntryCount = 1 << record.bmBitsPixel;
    if (trns != nullptr) trns->SetKeyColor(colour);
  } catch (...) {
    // No half-made picture stays behind.
    EmptyChunkList();
    throw;
  }
}

void TPNGObject::CopyFromImage(const TPNGObject& source) {
  // An image assigned to itself would empty its own source first.
  if (&source == this) return;
  InterlaceKind = source.InterlaceKind;
  SetLargestIdat(source.IdatLimit);
  DeflateLevel = source.DeflateLevel;
  AllowedFilters = source.AllowedFilters;
  EmptyChunkList();
  const std::uint32_t count = source.OwnedChunks.ItemCount();
  OwnedChunks.ChangeCount(count);
  try {
    for (std::uint32_t i = 0; i < count; ++i) {
      const TChunk& from = *source.OwnedChunks.ChunkAt(i);
      TChunk* chunk = from.ChunkClass().CreateChunk(this).release();
      OwnedChunks.PutItemAt(i, chunk);
      chunk->CopyChunk(from);
    }
  } catch (...) {
    // Places not yet filled hold no chunk: a copy that fails leaves no list at all.
    EmptyChunkList();
    throw;
  }
}

void TPNGObject::ImportFrom(const TPersistent& source) {
  if (const auto* image = dynamic_cast<const TPNGObject*>(&source)) {
    CopyFromImage(*image);
  } else if (const auto* bitmap = dynamic_cast<const TBitmap*>(&source)) {
    const COLORREF colour = ColorToRGB(bitmap->TransparentColor());
    const bool transparent = bitmap->Transparent();
    ImportBitmapHandle(bitmap->Handle(), transparent, colour);
  } else {
    TGraphic::ImportFrom(source);
  }
}

void TPNGObject::ExportTo(TPersistent& target) const {
  if (auto* image = dynamic_cast<TPNGObject*>(&target)) {
    image->CopyFromImage(*this);
    return;
  }
  auto* bitmap = dynamic_cast<TBitmap*>(&target);
  if (bitmap == nullptr || !HasHeader()) {
    TGraphic::ExportTo(target);
    return;
  }
  const TChunkIHDR& h = HeaderChunk();
  if (h.DibBits == nullptr) {
    // A picture of no rows or columns gives an empty bitmap.
    bitmap->SetHandle(0);
  } else {
    const HDC screen = GetDC(0);
    const HBITMAP handle = CreateDIBitmap(screen, &h.DibInfo.bmiHeader, CBM_INIT, h.DibBits,
                                          h.DibInfo.AsBitmapInfo(), DIB_RGB_COLORS);
    ReleaseDC(0, screen);
    if (handle == 0) RaiseCodecMessage<EPNGOutMemory>(kMsgOutOfResources);
    bitmap->SetHandle(handle);
  }
  switch (h.DibInfo.bmiHeader.biBitCount) {
    case 1: bitmap->SetPixelFormat(pf1bit); break;
    case 4: bitmap->SetPixelFormat(pf4bit); break;
    case 8: bitmap->SetPixelFormat(pf8bit); break;
    case 24: bitmap->SetPixelFormat(pf24bit); break;
    default: break;
  }
  if (TransparencyKind() == tkOneColor) {
    bitmap->SetTransparentColor(OwnedChunks.FirstOfClass<TChunktRNS>()->KeyColor());
    bitmap->SetTransparent(true);
  }
}

void TPNGObject::TakeFromClipboard(std::uint16_t format, std::uintptr_t data, HPALETTE palette) {
  TBitmap bitmap;
  bitmap.LoadFromClipboardFormat(format, data, palette);
  ImportBitmapHandle(bitmap.Handle(), false, 0);
}

void TPNGObject::PutOnClipboard(std::uint16_t& format, std::uintptr_t& data,
                                HPALETTE& palette) const {
  TBitmap bitmap;
  bitmap.SetWidth(PictureWidth());
  bitmap.SetHeight(PictureHeight());
  // Drawing changes nothing of the image; the base class's draw operation is not const.
  const_cast<TPNGObject*>(this)->RenderToCanvas(bitmap.Canvas(),
                                                TRect{0, 0, bitmap.Width(), bitmap.Height()});
  bitmap.SaveToClipboardFormat(format, data, palette);
}
