#pragma once
// A small software stand-in for the Windows graphics interface: handles to device contexts
// and bitmaps kept in one process-wide table, memory device contexts and device-independent
// bitmap sections. Only what the codec calls is here; blits, stretches, device-dependent
// bitmaps and palettes belong in files of their own beside this one (GdiBlit.h and so on),
// which reach the objects through GdiObjectAs below.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct BITMAPINFOHEADER {
  std::uint32_t biSize = 0;
  std::int32_t biWidth = 0;
  std::int32_t biHeight = 0;  // positive: rows bottom-up; negative: top-down
  std::uint16_t biPlanes = 0;
  std::uint16_t biBitCount = 0;
  std::uint32_t biCompression = 0;
  std::uint32_t biSizeImage = 0;
  std::int32_t biXPelsPerMeter = 0;
  std::int32_t biYPelsPerMeter = 0;
  std::uint32_t biClrUsed = 0;
  std::uint32_t biClrImportant = 0;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct RGBQUAD {
  std::uint8_t rgbBlue = 0;
  std::uint8_t rgbGreen = 0;
  std::uint8_t rgbRed = 0;
  std::uint8_t rgbReserved = 0;
};

// The header and the first colour; callers with larger tables pass a record of their own
// whose header comes first. The table is read from biSize bytes after the record's start.
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};

inline constexpr std::uint32_t BI_RGB = 0;
inline constexpr std::uint32_t DIB_RGB_COLORS = 0;

// Handles: 0 is none. One numbering for every kind of object, as on the real system.
using HGDIOBJ = std::uint32_t;
using HDC = HGDIOBJ;
using HBITMAP = HGDIOBJ;
using HPALETTE = HGDIOBJ;
using COLORREF = std::uint32_t;  // red in the low byte, then green, then blue

enum class TGdiKind { DeviceContext, Bitmap, Palette };

class TGdiObject {
 public:
  virtual ~TGdiObject() = default;
  virtual TGdiKind Kind() const = 0;
  // Stock objects live as long as the process; DeleteObject leaves them alone.
  bool Stock = false;
};

// Every bitmap: a DIB section now; device-dependent and one-bit bitmaps are the same record
// made by other calls (their Colors stay empty above 8 bits).
class TGdiBitmap final : public TGdiObject {
 public:
  TGdiKind Kind() const override { return TGdiKind::Bitmap; }

  int Width = 0;
  int Height = 0;  // always positive; TopDown tells the row order in memory
  int BitCount = 0;
  int Stride = 0;  // bytes per row, whole 32-bit words
  bool TopDown = false;
  bool IsDibSection = false;
  std::vector<RGBQUAD> Colors;  // 2^BitCount entries for 1, 4 and 8 bits
  int SelectedInto = 0;         // device contexts holding it; such a bitmap cannot be deleted

  std::uint8_t* Bits() { return borrowed_ != nullptr ? borrowed_ : bits_.get(); }
  // Image row y counted from the top.
  std::uint8_t* Row(int y) {
    const int memoryRow = TopDown ? y : Height - 1 - y;
    return Bits() + static_cast<std::size_t>(memoryRow) * static_cast<std::size_t>(Stride);
  }
  // Pixel memory that another object owns and keeps alive as long as this bitmap: a 32-bit
  // picture lends its own pixels, so that blits draw straight into them.
  void BorrowBits(std::uint8_t* bits) {
    bits_.reset();
    borrowed_ = bits;
  }

  // Zeroed pixel memory of Stride x Height bytes; false when the size cannot be held.
  bool AllocateBits();

 private:
  struct FreeBits {
    void operator()(std::uint8_t* p) const;
  };
  std::unique_ptr<std::uint8_t, FreeBits> bits_;
  std::uint8_t* borrowed_ = nullptr;
};

class TGdiDC final : public TGdiObject {
 public:
  TGdiKind Kind() const override { return TGdiKind::DeviceContext; }

  HBITMAP Bitmap = 0;  // the selected bitmap; a new context holds the stock 1 x 1 one-bit bitmap
  HPALETTE Palette = 0;
  COLORREF BkColor = 0x00FFFFFF;
  COLORREF TextColor = 0;
  int DeviceBitsPixel = 32;  // what a compatible bitmap gets (the screen's depth)
};

// The handle table. Handles are never reused within a run, so a stale handle finds nothing.
HGDIOBJ GdiAddObject(std::unique_ptr<TGdiObject> object);
TGdiObject* GdiObjectOf(HGDIOBJ handle);
template <class T>
T* GdiObjectAs(HGDIOBJ handle) {
  return dynamic_cast<T*>(GdiObjectOf(handle));
}
// Objects alive, stock objects excluded (tests use it to see that nothing leaks).
std::size_t GdiLiveObjectCount();

// The calls. Failures answer 0 / false as the real ones do.
HDC CreateCompatibleDC(HDC dc);
// 1, 4, 8, 24 or 32 bits, BI_RGB, DIB_RGB_COLORS; a size beyond what a picture buffer may
// take fails. *bits receives the pixel memory (zeroed), or nullptr on failure.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, std::uint32_t usage, void** bits,
                         void* section, std::uint32_t offset);
// Answers the object that was selected before (0 on failure).
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// A bitmap still selected into a context, and a context, cannot be deleted this way.
bool DeleteObject(HGDIOBJ object);
// Selected objects go back to their own lives.
bool DeleteDC(HDC dc);

// Bytes per row of a DIB of `bitCount` bits and `width` pixels, whole 32-bit words; -1 when
// the row would not fit an int.
int DibStride(int bitCount, int width);
