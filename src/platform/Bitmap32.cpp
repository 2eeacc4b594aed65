/*
 * Keeps the pixels in one vector and lends that storage to a memory context made on demand, so
 * direct writes and blits change the same words. SetSize replaces the storage and drops the
 * context first, so a handle from Handle() lasts only until the size changes, which Assign can
 * also cause. Fills and alpha resets work in place and leave the context open.
 */
#include "platform/Bitmap32.h"

#include <algorithm>
#include <memory>
#include <new>

#include "platform/Exception.h"
#include "platform/Gdi.h"
#include "platform/SizeCheck.h"

namespace {

constexpr const char* kCannotAllocate = "Can't allocate the DIB handle";

}  // namespace

void TBitmap32::CheckSize(std::int64_t width, std::int64_t height) {
  if (!ImageBytes(width, height, sizeof(TColor32))) throw EOutOfResources(kCannotAllocate);
}

void TBitmap32::SetSize(int width, int height) {
  if (width == width_ && height == height_) return;
  // The context's bitmap borrows pixels_, so it must go before that storage is swapped or emptied.
  context_.Release();
  const auto bytes = ImageBytes(width, height, sizeof(TColor32));
  if (!bytes) {
    pixels_ = {};
    width_ = height_ = 0;
    throw EOutOfResources(kCannotAllocate);
  }
  try {
    std::vector<TColor32> fresh(*bytes / sizeof(TColor32), 0);
    pixels_.swap(fresh);
  } catch (const std::bad_alloc&) {
    pixels_ = {};
    width_ = height_ = 0;
    throw EOutOfResources(kCannotAllocate);
  }
  width_ = width;
  height_ = height;
}

void TBitmap32::Clear() { std::fill(pixels_.begin(), pixels_.end(), 0u); }

void TBitmap32::ResetAlpha() {
  for (auto& p : pixels_) p |= 0xFF000000u;
}

void TBitmap32::Assign(const TBitmap32& source) {
  if (&source == this) return;
  SetSize(source.width_, source.height_);
  std::copy(source.pixels_.begin(), source.pixels_.end(), pixels_.begin());
}

void TBitmap32::FillRectTS(int x1, int y1, int x2, int y2, TColor32 color) {
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, width_);
  y2 = std::min(y2, height_);
  if (x1 >= x2 || y1 >= y2) return;
  const unsigned a = color >> 24;
  // The weights sum to 256, so a result never exceeds 255 or spills into the next byte. With a =
  // 128, old 200 and c 100 give (25600 + 12800 + 128) >> 8 = 150.
  const unsigned keep = 256 - a;
  // (old * (256 - a) + c * a + 128) / 256 per byte; a lookup per byte value keeps the
  // inner loop to four table reads.
  unsigned table[4][256];
  for (int b = 0; b < 4; ++b) {
    const unsigned c = (color >> (8 * b)) & 0xFF;
    for (unsigned v = 0; v < 256; ++v) table[b][v] = (v * keep + c * a + 128) >> 8;
  }
  for (int y = y1; y < y2; ++y) {
    TColor32* row = ScanLine(y);
    for (int x = x1; x < x2; ++x) {
      const TColor32 p = row[x];
      row[x] = table[0][p & 0xFF] | (table[1][(p >> 8) & 0xFF] << 8) |
               (table[2][(p >> 16) & 0xFF] << 16) | (table[3][p >> 24] << 24);
    }
  }
}

HDC TBitmap32::Handle() { return context_.Open(pixels_.data(), width_, height_); }

HDC TBitmap32::DeviceContext::Open(TColor32* pixels, int width, int height) {
  // An open context ignores the arguments; this holds because SetSize releases it before the
  // pixels move.
  if (dc_ != 0) return dc_;
  auto record = std::make_unique<TGdiBitmap>();
  record->Width = width;
  record->Height = height;
  record->BitCount = 32;
  record->Stride = 4 * width;
  record->TopDown = true;
  record->IsDibSection = true;
  record->BorrowBits(reinterpret_cast<std::uint8_t*>(pixels));
  bitmap_ = GdiAddObject(std::move(record));
  dc_ = CreateCompatibleDC(0);
  previous_ = SelectObject(dc_, bitmap_);
  return dc_;
}

void TBitmap32::DeviceContext::Release() {
  if (dc_ != 0) {
    // Putting the earlier bitmap back leaves bitmap_ unselected by the time it is deleted.
    SelectObject(dc_, previous_);
    DeleteDC(dc_);
  }
  if (bitmap_ != 0) DeleteObject(bitmap_);
  // Zeroed handles make a second Release harmless and let Open start afresh.
  dc_ = 0;
  bitmap_ = 0;
  previous_ = 0;
}
