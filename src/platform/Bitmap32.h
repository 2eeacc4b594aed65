#pragma once
// The program's 32-bit picture: ARGB words (alpha in the top byte), rows from the top.

#include <cstdint>
#include <vector>

// A device context handle of the graphics interface (Gdi.h), named here without pulling that
// interface's names into every user of the bitmap.
using HDC = std::uint32_t;

using TColor32 = std::uint32_t;

class TBitmap32 {
 public:
  TBitmap32() = default;
  TBitmap32(const TBitmap32&) = delete;
  TBitmap32& operator=(const TBitmap32&) = delete;
  virtual ~TBitmap32() = default;

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Empty() const { return width_ == 0 || height_ == 0; }

  TColor32* Bits() { return pixels_.data(); }
  const TColor32* Bits() const { return pixels_.data(); }
  TColor32* ScanLine(int y) { return pixels_.data() + static_cast<std::size_t>(y) * width_; }
  const TColor32* ScanLine(int y) const {
    return pixels_.data() + static_cast<std::size_t>(y) * width_;
  }
  TColor32& Pixel(int x, int y) { return ScanLine(y)[x]; }
  TColor32 Pixel(int x, int y) const { return ScanLine(y)[x]; }

  // A new size starts with every pixel 0; the same size keeps storage and pixels. A size
  // that cannot be held raises "Can't allocate the DIB handle" and leaves the bitmap 0 x 0.
  void SetSize(int width, int height);
  // Raises what SetSize raises for a size that cannot be held, touching no bitmap: a reader
  // asks before it makes a picture that no frame could take.
  static void CheckSize(std::int64_t width, std::int64_t height);
  // Every pixel 0.
  void Clear();
  // Every alpha byte 255.
  void ResetAlpha();
  // Size and every pixel of `source`.
  void Assign(const TBitmap32& source);
  // Blends `color` at its own alpha into the half-open rectangle [x1, x2) x [y1, y2),
  // clipped to the bitmap, every byte (alpha included) as (old * (256 - a) + c * a + 128) / 256.
  void FillRectTS(int x1, int y1, int x2, int y2, TColor32 color);

  // Told after the pixels were changed from outside; the view showing it repaints.
  virtual void Changed() {}

  // A memory device context whose bitmap is these very pixels (32 bits, rows from the top),
  // so that blits draw straight into them. Made on first use; a new size makes a new one.
  HDC Handle();

 private:
  // The context of Handle() and the bitmap record over pixels_ that it holds.
  class DeviceContext {
   public:
    DeviceContext() = default;
    DeviceContext(const DeviceContext&) = delete;
    DeviceContext& operator=(const DeviceContext&) = delete;
    ~DeviceContext() { Release(); }
    HDC Open(TColor32* pixels, int width, int height);
    void Release();

   private:
    HDC dc_ = 0;
    std::uint32_t bitmap_ = 0;    // HBITMAP
    std::uint32_t previous_ = 0;  // HGDIOBJ
  };

  int width_ = 0;
  int height_ = 0;
  std::vector<TColor32> pixels_;
  DeviceContext context_;
};
