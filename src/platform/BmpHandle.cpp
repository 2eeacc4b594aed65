// The bitmap's side that meets the graphics interface: its handle, its pixel format and size
// changes, its transparent colour and the clipboard's bitmap format.

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/Bmp.h"
#include "platform/Clipboard.h"
#include "platform/Exception.h"
#include "platform/GdiPalette.h"
#include "platform/GdiQuery.h"

namespace {

constexpr const char* kInvalidBitmap = "Bitmap image is not valid";
constexpr const char* kUnsupportedClipboardFormat = "Unsupported clipboard format";

TPixelFormat FormatOfBitCount(int bits) {
  switch (bits) {
    case 1: return pf1bit;
    case 4: return pf4bit;
    case 8: return pf8bit;
    case 32: return pf32bit;
    default: return pf24bit;
  }
}

// Rows from the top, as the bitmap keeps them.
TBitmapInfo256 TopDownInfo(int width, int height, int bits) {
  // Fields not set below stay 0. For BI_RGB a zero colour count means a full table, and the image
  // size may be left at 0.
  TBitmapInfo256 info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  // The negative height marks the rows as top-down; with a positive one GetDIBits would deliver
  // them upside down for ScanLine.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = static_cast<std::uint16_t>(bits);
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

COLORREF Rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  // A COLORREF keeps red in the low byte, unlike the blue-first colour table: 0x12, 0x34, 0x56
  // gives 0x563412.
  return r | static_cast<COLORREF>(g) << 8 | static_cast<COLORREF>(b) << 16;
}

// Takes 1, 4 or 8 bits, with the leftmost pixel in the highest bits: at 1 bit, x = 10 is bit 5 of
// byte 1.
unsigned IndexAt(const std::uint8_t* row, int x, int bits) {
  if (bits == 1) return row[x / 8] >> (7 - x % 8) & 1u;
  if (bits == 4) return row[x / 2] >> (x % 2 == 0 ? 4 : 0) & 15u;
  return row[x];
}

// For 1 and 4 bits only, as the shift does not suit whole-byte pixels; SetSize copies those with
// memcpy. At 4 bits, x = 3 gives byte 1, shift 0 and mask 15, and the other half of the byte is
// kept.
void PutIndex(std::uint8_t* row, int x, int bits, unsigned index) {
  const int shift = bits == 1 ? 7 - x % 8 : x % 2 == 0 ? 4 : 0;
  const unsigned mask = (1u << bits) - 1;
  std::uint8_t& byte = row[x * bits / 8];
  byte = static_cast<std::uint8_t>((byte & ~(mask << shift)) | (index & mask) << shift);
}

}  // namespace

// The order matters: a bitmap still selected into a context cannot be deleted, so the previous one
// is selected back first. With the fields zeroed, a second call does nothing.
void TBitmap::THandleView::Release() {
  if (dc != 0) {
    SelectObject(dc, previous);
    DeleteDC(dc);
  }
  if (bitmap != 0) DeleteObject(bitmap);
  bitmap = 0;
  dc = 0;
  previous = 0;
}

// Leaves other empty, so that its destructor frees nothing. The record's borrowed pointer still
// fits after a move, because a moved vector hands over its buffer.
void TBitmap::THandleView::Take(THandleView& other) {
  bitmap = std::exchange(other.bitmap, 0);
  dc = std::exchange(other.dc, 0);
  previous = std::exchange(other.previous, 0);
}

// The handle is made on first use and kept in view_ until the picture is replaced. Each call
// copies colors_ into its record, so changes made through Colors() reach the handle with the next
// call.
HBITMAP TBitmap::Handle() const {
  if (Empty()) return 0;
  if (view_.bitmap == 0) {
    auto record = std::make_unique<TGdiBitmap>();
    record->Width = width_;
    record->Height = height_;
    record->BitCount = PixelFormatBits(format_);
    record->Stride = static_cast<int>(stride_);
    record->TopDown = true;
    record->IsDibSection = true;
    // The handle lends out the pixels to draw on, as the platform's bitmap handle does.
    record->BorrowBits(const_cast<std::uint8_t*>(bits_.data()));
    view_.bitmap = GdiAddObject(std::move(record));
  }
  // The colour table may have changed since the handle was made.
  auto* record = GdiObjectAs<TGdiBitmap>(view_.bitmap);
  record->Colors.resize(colors_.size());
  for (std::size_t i = 0; i < colors_.size(); ++i) {
    const TRGBQuad& c = colors_[i];
    record->Colors[i] = RGBQUAD{c.rgbBlue, c.rgbGreen, c.rgbRed, 0};
  }
  return view_.bitmap;
}

// The context is made once and goes with the handle it holds. An empty bitmap has no handle, so no
// context is made and the canvas gets 0.
TCanvas& TBitmap::Canvas() {
  if (view_.dc == 0) {
    const HBITMAP handle = Handle();
    if (handle != 0) {
      view_.dc = CreateCompatibleDC(0);
      view_.previous = SelectObject(view_.dc, handle);
    }
  }
  canvas_.SetHandle(view_.dc);
  return canvas_;
}

// Both views go before the buffers move, since their records point into them. Afterwards the sizes
// in fresh no longer match its buffers, so callers let it go.
void TBitmap::ReplacePicture(TBitmap& fresh) {
  view_.Release();
  canvas_.SetHandle(0);
  fresh.view_.Release();
  width_ = fresh.width_;
  height_ = fresh.height_;
  format_ = fresh.format_;
  stride_ = fresh.stride_;
  colors_ = std::move(fresh.colors_);
  bits_ = std::move(fresh.bits_);
}

// This bitmap is resized before the copy can fail, which is why callers use a fresh one and take
// it over afterwards. GetDIBits converts to the requested depth and returns the colour table in
// info.
void TBitmap::CopyPicture(HBITMAP handle, TPixelFormat format) {
  BITMAP record;
  if (GetObject(handle, sizeof record, &record) == 0) throw EInvalidGraphic(kInvalidBitmap);
  const int height = record.bmHeight < 0 ? -record.bmHeight : record.bmHeight;
  NewImage(record.bmWidth, height, format);
  if (Empty()) return;
  TBitmapInfo256 info = TopDownInfo(width_, height_, PixelFormatBits(format));
  const HDC dc = CreateCompatibleDC(0);
  const int copied = GetDIBits(dc, handle, 0, static_cast<std::uint32_t>(height_), bits_.data(),
                               info.Get(), DIB_RGB_COLORS);
  DeleteDC(dc);
  if (copied != height_) throw EInvalidGraphic(kInvalidBitmap);
  for (std::size_t i = 0; i < colors_.size(); ++i) {
    const RGBQUAD& c = info.bmiColors[i];
    colors_[i] = TRGBQuad{c.rgbBlue, c.rgbGreen, c.rgbRed, 0};
  }
}

void TBitmap::SetHandle(HBITMAP handle) {
  if (handle == 0) {
    NewImage(0, 0, format_);
    return;
  }
  const auto* source = GdiObjectAs<TGdiBitmap>(handle);
  if (source == nullptr) throw EInvalidGraphic(kInvalidBitmap);
  TBitmap fresh;
  // If the copy throws, neither this bitmap nor the handle has been changed, and the caller still
  // has the handle to free.
  fresh.CopyPicture(handle, FormatOfBitCount(source->BitCount));
  ReplacePicture(fresh);
  // The bitmap owns the handle now, and keeps its picture in its own pixels.
  DeleteObject(handle);
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
  if (format == format_) return;
  TBitmap fresh;
  // An empty bitmap has no handle to copy from, so it only takes on the new format.
  if (Empty()) {
    fresh.NewImage(width_, height_, format);
  } else {
    fresh.CopyPicture(Handle(), format);
  }
  ReplacePicture(fresh);
}

void TBitmap::SetSize(int width, int height) {
  if (width == width_ && height == height_) return;
  TBitmap fresh;
  fresh.NewImage(width, height, format_);
  // The copied pixels keep their indices, so the table goes along unchanged; added pixels have
  // index 0 and show its first colour.
  fresh.colors_ = colors_;
  const int bits = PixelFormatBits(format_);
  const int w = std::min(width, width_);
  for (int y = 0; y < std::min(height, height_); ++y) {
    const std::uint8_t* from = ScanLine(y);
    std::uint8_t* to = fresh.ScanLine(y);
    if (bits >= 8) {
      std::memcpy(to, from, static_cast<std::size_t>(w) * static_cast<std::size_t>(bits / 8));
    } else {
      // Goes pixel by pixel so that bits beyond w stay 0. At 1 bit with w = 5, copying the whole
      // byte would bring along three bits from outside the shared part.
      for (int x = 0; x < w; ++x) PutIndex(to, x, bits, IndexAt(from, x, bits));
    }
  }
  ReplacePicture(fresh);
}

COLORREF TBitmap::TransparentColor() const {
  if (transparentColorSet_) return transparentColor_;
  if (Empty()) return 0;
  const std::uint8_t* row = ScanLine(height_ - 1);
  const int bits = PixelFormatBits(format_);
  if (bits <= 8) {
    const TRGBQuad& c = colors_[IndexAt(row, 0, bits)];
    return Rgb(c.rgbRed, c.rgbGreen, c.rgbBlue);
  }
  return Rgb(row[2], row[1], row[0]);
}

void TBitmap::SetTransparentColor(COLORREF colour) {
  transparentColor_ = colour;
  transparentColorSet_ = true;
}

void TBitmap::SaveToClipboardFormat(std::uint16_t& format, std::uintptr_t& data,
                                    HPALETTE& palette) const {
  format = CF_BITMAP;
  data = 0;
  palette = 0;
  if (Empty()) return;
  // The clipboard gets a copy of its own: this bitmap may change or go.
  TBitmapInfo256 info = TopDownInfo(width_, height_, PixelFormatBits(format_));
  for (std::size_t i = 0; i < colors_.size(); ++i) {
    const TRGBQuad& c = colors_[i];
    info.bmiColors[i] = RGBQUAD{c.rgbBlue, c.rgbGreen, c.rgbRed, 0};
  }
  void* bits = nullptr;
  const HBITMAP copy = CreateDIBSection(0, info.Get(), DIB_RGB_COLORS, &bits, nullptr, 0);
  if (copy == 0) throw EOutOfResources("Out of system resources");
  // Both sides are top-down with rows padded to 4 bytes, so one copy covers the whole picture.
  std::memcpy(bits, bits_.data(), bits_.size());
  data = copy;
  if (!colors_.empty()) {
    TLogPaletteOf<256> log;
    log.palNumEntries = static_cast<std::uint16_t>(colors_.size());
    for (std::size_t i = 0; i < colors_.size(); ++i)
      log.palPalEntry[i] = PALETTEENTRY{colors_[i].rgbRed, colors_[i].rgbGreen, colors_[i].rgbBlue, 0};
    palette = CreatePalette(log.AsLogPalette());
  }
}

void TBitmap::LoadFromClipboardFormat(std::uint16_t format, std::uintptr_t data, HPALETTE palette) {
  const auto handle = static_cast<HBITMAP>(data);
  const auto* source = GdiObjectAs<TGdiBitmap>(handle);
  if (format != CF_BITMAP || source == nullptr) throw EInvalidGraphic(kUnsupportedClipboardFormat);
  TBitmap fresh;
  fresh.CopyPicture(handle, FormatOfBitCount(source->BitCount));
  if (palette != 0 && !fresh.colors_.empty()) {
    PALETTEENTRY entries[256];
    // entries has room for the largest table, 256. When the palette holds fewer colours, n is
    // smaller and the remaining entries keep the bitmap's own.
    const std::uint32_t n = GetPaletteEntries(palette, 0, static_cast<std::uint32_t>(fresh.colors_.size()), entries);
    for (std::uint32_t i = 0; i < n; ++i)
      fresh.colors_[i] = TRGBQuad{entries[i].peBlue, entries[i].peGreen, entries[i].peRed, 0};
  }
  ReplacePicture(fresh);
}
