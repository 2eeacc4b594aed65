#include "platform/Gdi.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>

#include "platform/SizeCheck.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define TOLLIVEX_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define TOLLIVEX_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define TOLLIVEX_POISON(p, n) ((void)(p), (void)(n))
#define TOLLIVEX_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

// Pixel memory of bitmaps that come and go at one size (a blend's work bitmap, picture after
// picture) waits here for the next bitmap of that size: given back to the system it would
// come again as fresh pages, each one faulted in and cleared. Only a few blocks of moderate
// size are kept; larger ones keep calloc's untouched pages. A kept block is poisoned for the
// address sanitizer, so a stale pointer into it is still caught.
class BitsCache {
 public:
  static constexpr std::size_t kLargestBlock = std::size_t{16} << 20;
  static constexpr std::size_t kBlocks = 4;

  BitsCache() = default;
  BitsCache(const BitsCache&) = delete;
  BitsCache& operator=(const BitsCache&) = delete;
  ~BitsCache() {
    for (const Block& b : spare_) {
      TOLLIVEX_UNPOISON(b.memory, b.bytes);
      std::free(b.memory);
    }
  }

  // Zeroed memory of `bytes`, or none.
  std::uint8_t* Take(std::size_t bytes) {
    for (std::size_t i = 0; i < spare_.size(); ++i) {
      if (spare_[i].bytes != bytes) continue;
      std::uint8_t* p = spare_[i].memory;
      spare_.erase(spare_.begin() + static_cast<std::ptrdiff_t>(i));
      TOLLIVEX_UNPOISON(p, bytes);
      std::memset(p, 0, bytes);
      live_[p] = bytes;
      return p;
    }
    auto* p = static_cast<std::uint8_t*>(std::calloc(bytes, 1));
    if (p != nullptr && bytes <= kLargestBlock) live_[p] = bytes;
    return p;
  }

  void Give(std::uint8_t* p) {
    const auto it = live_.find(p);
    if (it == live_.end()) {
      std::free(p);
      return;
    }
    if (spare_.size() == kBlocks) {
      TOLLIVEX_UNPOISON(spare_.front().memory, spare_.front().bytes);
      std::free(spare_.front().memory);
      spare_.erase(spare_.begin());
    }
    TOLLIVEX_POISON(p, it->second);
    spare_.push_back(Block{p, it->second});
    live_.erase(it);
  }

 private:
  struct Block {
    std::uint8_t* memory;
    std::size_t bytes;
  };
  std::vector<Block> spare_;
  std::map<std::uint8_t*, std::size_t> live_;  // blocks handed out that may come back
};

struct HandleTable {
  BitsCache bits;  // first in, last out: the objects below give their memory back to it
  std::map<HGDIOBJ, std::unique_ptr<TGdiObject>> objects;
  HGDIOBJ next = 0x1000;
  HBITMAP stockBitmap = 0;
};

HandleTable& Table() {
  static HandleTable table;
  return table;
}

// The 1 x 1 one-bit bitmap that every new memory context starts with.
HBITMAP StockBitmap() {
  HandleTable& table = Table();
  if (table.stockBitmap == 0) {
    auto bitmap = std::make_unique<TGdiBitmap>();
    bitmap->Width = 1;
    bitmap->Height = 1;
    bitmap->BitCount = 1;
    bitmap->Stride = DibStride(1, 1);
    bitmap->Colors = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
    bitmap->AllocateBits();
    bitmap->Stock = true;
    table.stockBitmap = GdiAddObject(std::move(bitmap));
  }
  return table.stockBitmap;
}

}  // namespace

void TGdiBitmap::FreeBits::operator()(std::uint8_t* p) const { Table().bits.Give(p); }

bool TGdiBitmap::AllocateBits() {
  const auto bytes = ImageBytes(Stride, Height, 1);
  if (!bytes) return false;
  // calloc leaves fresh pages untouched, so a large, mostly unused section costs nothing
  // until it is written.
  auto* p = Table().bits.Take(*bytes == 0 ? 1 : *bytes);
  if (p == nullptr) return false;
  bits_.reset(p);
  return true;
}

HGDIOBJ GdiAddObject(std::unique_ptr<TGdiObject> object) {
  HandleTable& table = Table();
  const HGDIOBJ handle = table.next++;
  table.objects.emplace(handle, std::move(object));
  return handle;
}

TGdiObject* GdiObjectOf(HGDIOBJ handle) {
  auto& objects = Table().objects;
  const auto it = objects.find(handle);
  return it == objects.end() ? nullptr : it->second.get();
}

std::size_t GdiLiveObjectCount() {
  std::size_t count = 0;
  for (const auto& [handle, object] : Table().objects) {
    if (!object->Stock) ++count;
  }
  return count;
}

int DibStride(int bitCount, int width) {
  const std::int64_t bits = static_cast<std::int64_t>(bitCount) * width;
  const std::int64_t stride = ((bits + 31) & ~std::int64_t{31}) / 8;
  if (bitCount < 0 || width < 0 || stride > std::numeric_limits<int>::max()) return -1;
  return static_cast<int>(stride);
}

HDC CreateCompatibleDC(HDC dc) {
  auto context = std::make_unique<TGdiDC>();
  if (dc != 0) {
    const auto* source = GdiObjectAs<TGdiDC>(dc);
    if (source == nullptr) return 0;
    context->DeviceBitsPixel = source->DeviceBitsPixel;
  }
  const HBITMAP stock = StockBitmap();
  context->Bitmap = stock;
  GdiObjectAs<TGdiBitmap>(stock)->SelectedInto++;
  return GdiAddObject(std::move(context));
}

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, std::uint32_t usage, void** bits,
                         void* section, std::uint32_t offset) {
  (void)offset;
  if (bits != nullptr) *bits = nullptr;
  if (info == nullptr || usage != DIB_RGB_COLORS || section != nullptr) return 0;
  if (dc != 0 && GdiObjectAs<TGdiDC>(dc) == nullptr) return 0;
  // The record may be larger than BITMAPINFO (a table of 256 colours): read it as bytes.
  const auto* raw = reinterpret_cast<const std::uint8_t*>(info);
  BITMAPINFOHEADER header;
  std::memcpy(&header, raw, sizeof header);
  const int b = header.biBitCount;
  if (header.biSize < sizeof header || header.biPlanes != 1 || header.biCompression != BI_RGB)
    return 0;
  if (b != 1 && b != 4 && b != 8 && b != 24 && b != 32) return 0;
  if (header.biWidth <= 0 || header.biHeight == 0 ||
      header.biHeight == std::numeric_limits<std::int32_t>::min())
    return 0;

  auto bitmap = std::make_unique<TGdiBitmap>();
  bitmap->Width = header.biWidth;
  bitmap->Height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
  bitmap->TopDown = header.biHeight < 0;
  bitmap->BitCount = b;
  bitmap->IsDibSection = true;
  bitmap->Stride = DibStride(b, bitmap->Width);
  if (bitmap->Stride < 0 || !bitmap->AllocateBits()) return 0;
  if (b <= 8) {
    const std::uint32_t full = 1u << b;
    const std::uint32_t given =
        header.biClrUsed == 0 || header.biClrUsed > full ? full : header.biClrUsed;
    bitmap->Colors.assign(full, RGBQUAD{});
    std::memcpy(bitmap->Colors.data(), raw + header.biSize, given * sizeof(RGBQUAD));
  }
  if (bits != nullptr) *bits = bitmap->Bits();
  return GdiAddObject(std::move(bitmap));
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  auto* context = GdiObjectAs<TGdiDC>(dc);
  TGdiObject* target = GdiObjectOf(object);
  if (context == nullptr || target == nullptr) return 0;
  switch (target->Kind()) {
    case TGdiKind::Bitmap: {
      auto* bitmap = static_cast<TGdiBitmap*>(target);
      // One bitmap, one memory context at a time.
      if (bitmap->SelectedInto > 0 && context->Bitmap != object && !bitmap->Stock) return 0;
      const HBITMAP old = context->Bitmap;
      if (auto* previous = GdiObjectAs<TGdiBitmap>(old)) previous->SelectedInto--;
      bitmap->SelectedInto++;
      context->Bitmap = object;
      return old;
    }
    case TGdiKind::Palette: {
      const HPALETTE old = context->Palette;
      context->Palette = object;
      return old;
    }
    case TGdiKind::DeviceContext:
      return 0;
  }
  return 0;
}

bool DeleteObject(HGDIOBJ object) {
  TGdiObject* target = GdiObjectOf(object);
  if (target == nullptr || target->Kind() == TGdiKind::DeviceContext) return false;
  if (target->Stock) return true;
  if (target->Kind() == TGdiKind::Bitmap && static_cast<TGdiBitmap*>(target)->SelectedInto > 0)
    return false;
  if (target->Kind() == TGdiKind::Palette) {
    for (auto& [handle, other] : Table().objects) {
      if (other->Kind() == TGdiKind::DeviceContext) {
        auto* context = static_cast<TGdiDC*>(other.get());
        if (context->Palette == object) context->Palette = 0;
      }
    }
  }
  Table().objects.erase(object);
  return true;
}

bool DeleteDC(HDC dc) {
  auto* context = GdiObjectAs<TGdiDC>(dc);
  if (context == nullptr) return false;
  if (auto* bitmap = GdiObjectAs<TGdiBitmap>(context->Bitmap)) bitmap->SelectedInto--;
  Table().objects.erase(dc);
  return true;
}
